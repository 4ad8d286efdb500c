// The compiler's first pass (declarations; bodies are skipped and compiled once every name is
// known), the assembler text of each file and the whole compile.
#include <cctype>
#include <cstring>
#include "tools/rcc/rcc_internal.h"
#include "tools/rpcasm/rpcasm.h"

namespace rcc {

namespace {

// Gives the words that can open a declaration; the error recovery in Declarations stops at one of
// these.
bool TopKeyword(const Cursor& c) {
    for (const char* w : {"primitive", "natural", "global", "const", "message", "field", "class", "service", "routine"})
        if (c.Is(w)) return true;
    return false;
}

// Builds a table entry; index is the symbol's place in the vector of its kind (prims, naturals,
// globals or functions), and constants pass 0 and fill bits and text afterwards.
Symbol Sym(SymKind kind, int index, Type type = T_VOID) {
    Symbol s;
    s.kind = kind;
    s.index = index;
    s.type = type;
    return s;
}

}  // namespace

// Reads one file's tokens into tables shared by all files. Each turn of the loop takes one
// declaration, and Fail leaves it by throwing Failure, which is caught at the bottom so that one
// run can report several errors.
void Compiler::Declarations(int file) {
    Cursor cur{this, &lexed[file].tokens, 0};
    int cls = -1;   // inside a class body
    // Primitives, variables, constants, messages, services and routines share one name space
    // across the files. The check comes before the store, so the first declaration of a name
    // stays. Class and field names are not entered here.
    auto declare = [&](const Token& at, const std::string& name, Symbol s) {
        if (symbols.count(name)) Fail(at, "'" + name + "' is already declared");
        symbols[name] = s;
    };
    // The expression parser belongs to Gen, which has its own cursor: the position is copied in
    // and, on success, copied back. The value is worked out at once, so a constant used in it must
    // already be in symbols.
    auto constant = [&](const char* what) {
        Gen g;
        g.c = this;
        g.cur = cur;
        Val v = g.ConstExpr(what);
        cur.i = g.cur.i;
        return v;
    };
    // Duplicates are looked for only in the list being filled, so a class may reuse the name of a
    // general field; FindField then prefers the class's own.
    auto fieldDecl = [&](std::vector<Field>* into) {
        Type type = cur.ParseType(false);
        if (type == T_ANY || type == T_LIST) Fail(cur.Peek(), std::string("a field cannot be of type ") + TypeName(type));
        const Token at = cur.Peek();
        std::string name = cur.Name("a field name");
        for (const Field& f : *into)
            if (f.name == name) Fail(at, "field '" + name + "' is already declared");
        cur.Expect("=");
        const Token wt = cur.Peek();
        Val w = constant("a field's word");
        // The bits are unsigned, so the casts are what catch a negative word: -1 is held as
        // 0xFFFFFFFF and would otherwise read as a huge number.
        if (w.type != T_INT || (i32)w.bits < 0 || (i32)w.bits >= 108) Fail(wt, "a field's word is 0 to 107");
        cur.Expect(";");
        into->push_back({name, (int)w.bits, 1, type});
    };
    while (true) {
        const Token t = cur.Peek();
        // An unclosed class is reported, not thrown: at the end of the file there is nothing left
        // to recover to.
        if (t.kind == K_END) {
            if (cls >= 0) Report(t, "error", "class '" + classes[cls].name + "' is not closed");
            return;
        }
        try {
            if (cls >= 0 && cur.Accept("}")) {
                cls = -1;
            } else if (cur.Accept("primitive")) {
                Prim p;
                // The first type is the value an expression sees. Further types are only counted:
                // "int, int, float" gives ret int and dropped 2, and Gen::Call then emits two POP1
                // after the call.
                p.ret = cur.ParseType(true);
                if (p.ret == T_ANY) Fail(t, "a primitive gives a value of a type, or void or list");
                while (cur.Accept(",")) {
                    const Token more = cur.Peek();
                    Type extra = cur.ParseType(false);
                    if (p.ret == T_VOID || p.ret == T_LIST || extra == T_ANY || extra == T_LIST)
                        Fail(more, "only a value of a type can be followed by more values");
                    p.dropped++;
                }
                const Token at = cur.Peek();
                p.name = cur.Name("a primitive's name");
                cur.Expect("(");
                if (!cur.Is(")")) do {
                        Type pt = cur.ParseType(false);
                        if (pt == T_LIST) Fail(t, "an argument cannot be a list");
                        p.params.push_back(pt);
                        // A parameter's name is optional here and is thrown away, since only its
                        // type is needed to check calls.
                        if (cur.Peek().kind == K_IDENT && !IsKeyword(cur.Peek().text)) cur.Next();
                    } while (cur.Accept(","));
                cur.Expect(")");
                cur.Expect(";");
                if (p.params.size() > 255) Fail(at, "too many arguments");
                // The index is the size before the push_back below, so nothing may be added to
                // prims between the two. The same pairing holds for variables and functions.
                declare(at, p.name, Sym(S_PRIM, (int)prims.size()));
                std::string lower = p.name;
                for (char& ch : lower) ch = (char)tolower((unsigned char)ch);
                if (options.primitiveKnown && !options.primitiveKnown(lower))
                    Warn(at, "the engine registers no primitive '" + p.name + "': calls of it do nothing");
                prims.push_back(p);
            } else if (cur.Is("natural") || cur.Is("global")) {
                bool nat = cur.Next().text == "natural";
                Type type = cur.ParseType(false);
                if (type == T_ANY || type == T_LIST) Fail(t, std::string("a variable cannot be of type ") + TypeName(type));
                do {
                    const Token at = cur.Peek();
                    std::string name = cur.Name(nat ? "a natural's name" : "a global's name");
                    if (nat && naturals.size() >= 256) Fail(at, "too many naturals (256 at most)");
                    if (!nat && globals.size() >= 256) Fail(at, "too many globals (256 at most)");
                    auto& list = nat ? naturals : globals;
                    declare(at, name, Sym(nat ? S_NATURAL : S_GLOBAL, (int)list.size(), type));
                    list.push_back({name, type});
                } while (cur.Accept(","));
                cur.Expect(";");
            } else if (cur.Accept("const") || cur.Accept("message")) {
                bool msg = t.text == "message";
                Type type = T_VOID;
                if (!msg && cur.IsType()) type = cur.ParseType(false);
                const Token at = cur.Peek();
                std::string name = cur.Name(msg ? "a message's name" : "a constant's name");
                cur.Expect("=");
                const Token vt = cur.Peek();
                Val v = constant(msg ? "a message number" : "a constant's value");
                if (msg && v.type != T_INT) Fail(vt, "a message number is an integer");
                // An integer given for a float constant is converted here, and bits then holds the
                // float's pattern: 2 becomes 0x40000000. The other direction is refused below.
                // T_VOID means that no type was written, and the value's own type is taken.
                if (type == T_FLOAT && v.type == T_INT) {
                    f32 f = (f32)(i32)v.bits;
                    memcpy(&v.bits, &f, 4);
                    v.type = T_FLOAT;
                } else if (type != T_VOID && type != v.type) {
                    Fail(vt, std::string("the value is ") + TypeName(v.type) + ", not " + TypeName(type));
                }
                cur.Expect(";");
                Symbol s = Sym(S_CONST, 0, v.type);
                s.bits = v.bits;
                s.text = v.text;
                declare(at, name, s);
            } else if (cur.Accept("field")) {
                fieldDecl(cls >= 0 ? &classes[cls].fields : &fields);
            } else if (cur.Accept("class")) {
                if (cls >= 0) Fail(t, "a class cannot hold a class");
                const Token at = cur.Peek();
                std::string name = cur.Name("a class name");
                for (const Class& k : classes)
                    if (k.name == name) Fail(at, "class '" + name + "' is already declared");
                cur.Expect("{");
                // An index is kept instead of a pointer because classes can grow and move its
                // elements. Fields and functions read until the closing brace belong to this
                // class.
                cls = (int)classes.size();
                classes.push_back({name, {}});
            } else if (cur.Is("service") || cur.Is("routine")) {
                Function f;
                f.service = cur.Next().text == "service";
                f.cls = cls;
                f.file = file;
                if (!f.service && cur.IsType()) f.ret = cur.ParseType(true);
                if (f.ret == T_ANY || f.ret == T_LIST) Fail(t, std::string("a routine cannot give ") + TypeName(f.ret));
                const Token at = cur.Peek();
                f.name = cur.Name(f.service ? "a service's name" : "a routine's name");
                cur.Expect("(");
                if (!cur.Is(")")) {
                    if (f.service) Fail(cur.Peek(), "a service takes no arguments: its inputs are the AMsg variables");
                    do {
                        const Token pt = cur.Peek();
                        Type type = cur.ParseType(false);
                        if (type == T_ANY || type == T_LIST) Fail(pt, std::string("an argument cannot be of type ") + TypeName(type));
                        const Token nt = cur.Peek();
                        std::string pn = cur.Name("an argument's name");
                        for (const std::string& o : f.paramNames)
                            if (o == pn) Fail(nt, "'" + pn + "' is already an argument");
                        f.params.push_back(type);
                        f.paramNames.push_back(pn);
                    } while (cur.Accept(","));
                }
                cur.Expect(")");
                if (f.params.size() > 255) Fail(at, "too many arguments");
                const Token open = cur.Peek();
                if (!cur.Is("{")) Fail(open, "expected '{', found " + Describe(open));
                // Remembers the token index of the opening brace. The body can name things
                // declared further on or in a later file, so it is only skipped here, by counting
                // braces from that token.
                f.body = cur.i;
                int braces = 0;
                do {   // the body waits for the second pass
                    const Token& b = cur.Next();
                    if (b.kind == K_END) Fail(open, "'{' is not closed");
                    if (b.kind == K_PUNCT && b.text == "{") braces++;
                    if (b.kind == K_PUNCT && b.text == "}") braces--;
                } while (braces > 0);
                declare(at, f.name, Sym(S_FUNC, (int)functions.size()));
                functions.push_back(f);
            } else {
                Fail(t, "expected a declaration, found " + Describe(t));
            }
        } catch (Failure&) {
            // Go on at the next declaration, outside any braces.
            int braces = 0;
            cur.Next();
            // A keyword ends the skipping only outside braces opened on the way, so one inside a
            // skipped body is not taken for a declaration.
            while (cur.Peek().kind != K_END && !(braces <= 0 && TopKeyword(cur))) {
                const Token& b = cur.Next();
                if (b.kind == K_PUNCT && b.text == "{") braces++;
                if (b.kind == K_PUNCT && b.text == "}") braces--;
            }
        }
    }
}

// Needs the bodies compiled first: the used marks, each function's code and its final frame size
// are set by that pass.
std::string Compiler::Assembly(int file) {
    std::string out = "; compiled by rcc from " + files[file] + "\n";
    // Declarations of all the files go into the first text only, so none is written twice.
    if (file == 0) {
        for (const Prim& p : prims)
            if (p.used) out += ".primitive " + p.name + " " + std::to_string(p.params.size()) + "\n";
        for (const Var& n : naturals)
            if (n.used) out += ".natural " + n.name + " " + TypeLetter(n.type) + "\n";
        // Code names primitives and naturals but reaches a global by its index, so every global is
        // listed in order, used or not; leaving one out would shift the places of those after it.
        for (const Var& g : globals) out += ".global " + g.name + "\n";
    }
    for (const Function& f : functions) {
        if (f.file != file) continue;
        // The frame size is the number of local slots, including the spare ones that bits() and
        // asfloat() take. Only a routine has an argument count, as a service takes none.
        out += "\n" + std::string(f.service ? ".service " : ".routine ") + f.name + " " + std::to_string(f.frame);
        if (!f.service) out += " " + std::to_string(f.params.size());
        out += "\n" + f.code;
    }
    return out;
}

// Lexes all files, declares all names, compiles all bodies, then assembles. Each stage covers
// every file before the next begins, because a body may use names from any of them.
bool Compile(const std::vector<Source>& sources, std::vector<u8>* object, std::string* diagnostics,
             std::vector<std::string>* assembly, const Options& options) {
    Compiler c;
    c.options = options;
    std::string scratch;
    c.diag = diagnostics ? diagnostics : &scratch;
    for (const Source& s : sources) c.files.push_back(s.name);
    c.lexed.resize(sources.size());
    bool lexed = true;
    // The &= has no short cut, so every file is lexed and its errors shown even after an earlier
    // one failed.
    for (size_t i = 0; i < sources.size(); i++) lexed &= Lex(sources[i].text, (int)i, &c.lexed[i], &c);
    if (!lexed) return false;
    for (size_t i = 0; i < sources.size(); i++) c.Declarations((int)i);
    for (Function& f : c.functions) c.Body(&f);
    // Tested only after the bodies, so errors in declarations and in bodies come out in the same
    // run.
    if (c.errors) return false;
    std::vector<rpcasm::Source> texts;
    for (size_t i = 0; i < sources.size(); i++) texts.push_back({sources[i].name, c.Assembly((int)i)});
    // Filled before the assembler runs, so the caller has the text even when the assembler refuses
    // it; after an error in the sources it is left untouched.
    if (assembly) {
        assembly->clear();
        for (const rpcasm::Source& s : texts) assembly->push_back(s.text);
    }
    std::string errors;
    if (!rpcasm::Assemble(texts, object, &errors)) {   // a fault of the compiler, not of the program
        *c.diag += "rcc: internal error: the assembler refused the compiled code:\n" + errors;
        return false;
    }
    return true;
}

}  // namespace rcc

// Expressions: types by the machine's number, equality and ordering rules, constants folded where
// the machine's integer arithmetic gives the result exactly.
#include <cstdio>
#include <cstring>
#include "tools/rcc/rcc_internal.h"

namespace rcc {

namespace {

// Numeric types allow arithmetic. An actor is held like an integer and can be compared or ordered,
// but it is not Numeric, so '+' and unary '-' refuse it.
bool Numeric(Type t) { return t == T_INT || t == T_FLOAT; }
bool IntLike(Type t) { return t == T_INT || t == T_ACTOR; }

// Writes a string as a literal for the assembler's source. The loop variable is unsigned so that a
// high byte prints as two hex digits: 0xE9 gives \xE9, where a signed char could be widened to
// eight.
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char ch : s) {
        if (ch == '\n') out += "\\n";
        else if (ch == '\r') out += "\\r";
        else if (ch == '"') out += "\\\"";
        else if (ch == '\\') out += "\\\\";
        else if (ch < 0x20 || ch >= 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02X", ch);
            out += buf;
        } else out += (char)ch;
    }
    return out + "\"";
}

// A constant carries no code, only bits; Push turns it into an instruction when the value is
// really needed, which is what lets folding drop it without a trace.
Val IntConst(u32 v) {
    Val r;
    r.type = T_INT;
    r.konst = true;
    r.bits = v;
    return r;
}

// A value computed at run time: code is the assembler text that leaves it on the stack. Larger
// expressions are built by joining such texts in the order of evaluation.
Val Code(Type t, std::string code) {
    Val r;
    r.type = t;
    r.code = std::move(code);
    return r;
}

}  // namespace

// These words cannot be names: Cursor::Name refuses them, so a declaration never hides part of the
// syntax.
bool IsKeyword(const std::string& s) {
    static const char* words[] = {"primitive", "natural", "global", "const", "message", "field", "class", "service",
                                  "routine", "if", "else", "while", "switch", "case", "default", "break", "continue",
                                  "return", "end", "delay", "suspend", "self", "int", "float", "string", "code",
                                  "actor", "void", "any", "list", "rand", "bits", "asfloat", "foreach", "in"};
    for (const char* w : words)
        if (s == w) return true;
    return false;
}

std::string Describe(const Token& t) {
    if (t.kind == K_END) return "the end of the file";
    if (t.kind == K_STRING) return "a string";
    return "'" + t.text + "'";
}

// Fail throws, so the token is taken only when it matches and the cursor still stands at the
// offending one for the message.
const Token& Cursor::Expect(const char* s) {
    if (!Is(s)) c->Fail(Peek(), std::string("expected '") + s + "', found " + Describe(Peek()));
    return Next();
}

std::string Cursor::Name(const char* what) {
    const Token& t = Peek();
    if (t.kind != K_IDENT || IsKeyword(t.text))
        c->Fail(t, std::string("expected ") + what + ", found " + Describe(t));
    Next();
    return t.text;
}

// Only looks and takes nothing, so a caller can test for an optional type. Type names are
// keywords, so an ordinary name is not mistaken for one.
bool Cursor::IsType(size_t ahead) const {
    for (const char* w : {"int", "float", "string", "code", "actor", "void", "any", "list"})
        if (Is(w, ahead)) return true;
    return false;
}

Type Cursor::ParseType(bool allowVoid) {
    // The position in this list is cast straight to Type, so the order must be that of the enum's
    // values.
    static const char* names[] = {"void", "int", "float", "string", "code", "actor", "any", "list"};
    for (int t = 0; t < 8; t++)
        if (Is(names[t])) {
            if (t == T_VOID && !allowVoid) c->Fail(Peek(), "a variable cannot be void");
            Next();
            return (Type)t;
        }
    c->Fail(Peek(), "expected a type, found " + Describe(Peek()));
}

// Bounds the parser's recursion, so that a long run of brackets or unary signs ends in a
// diagnostic and not in an exhausted stack. Each Enter is paired with a Leave.
void Gen::Enter(const Token& at) {
    if (++nesting > 200) c->Fail(at, "nested too deeply");
}

// For the operators written like calls, such as int(x): skips the word, reads the bracketed
// operand and gives its first token in at for later messages.
Val Gen::ParenOperand(Token* at) {
    cur.Next();
    cur.Expect("(");
    *at = cur.Peek();
    Enter(*at);
    Val x = Expr();
    Leave();
    cur.Expect(")");
    return x;
}

// The one place where a constant becomes code. Code that may meet a constant must come through
// here, since v.code is empty for one.
std::string Gen::Push(const Val& v) {
    if (!v.konst) return v.code;
    if (v.type == T_STRING) return Ins("PUSHS", Quote(v.text));
    // The float goes out as its bit pattern, so no digits are lost in decimal text: 1.0 is written
    // f32:0x3F800000.
    if (v.type == T_FLOAT) {
        char buf[24];
        snprintf(buf, sizeof buf, "f32:0x%08X", v.bits);
        return Ins("PUSHF", buf);
    }
    // Picks the narrowest form that holds the value: 0 is PUSHZ, -1 is PUSHN1, 127 is PSHIB, 128
    // is PSHIW and 40000 is PSHID.
    i32 i = (i32)v.bits;
    if (i == 0) return Ins("PUSHZ");
    if (i == -1) return Ins("PUSHN1");
    if (i >= -128 && i <= 127) return Ins("PSHIB", std::to_string(i));
    if (i >= -32768 && i <= 32767) return Ins("PSHIW", std::to_string(i));
    return Ins("PSHID", std::to_string(i));
}

// Numbers convert to each other (the machine rounds a float stored as an integer); a string, a code
// reference and a list are only themselves.
void Gen::Check(Type from, Type to, const Token& at, const char* what) {
    if (from == T_VOID) c->Fail(at, std::string(what) + " has no value");
    if (from == T_LIST) c->Fail(at, std::string(what) + " is a list of actors: take it apart with foreach");
    // Integers, floats and actors may all go where an integer or actor is wanted, but an actor may
    // not go where a float is. T_ANY takes whatever passed the two tests above.
    bool ok = to == T_ANY || from == to || (to == T_FLOAT && Numeric(from)) ||
              ((to == T_INT || to == T_ACTOR) && (Numeric(from) || from == T_ACTOR));
    if (!ok) c->Fail(at, std::string(what) + " is " + TypeName(from) + ", not " + TypeName(to));
}

// Emits v followed by what makes it a value of type to. Check comes first, so the cases below meet
// only allowed pairs.
std::string Gen::Convert(const Val& v, Type to, const Token& at, const char* what) {
    Check(v.type, to, at, what);
    if (to == T_FLOAT && IntLike(v.type)) {
        // An integer constant is converted now and needs no CVIF: 3 becomes PUSHF f32:0x40400000.
        if (v.konst) {
            Val f = v;
            f32 x = (f32)(i32)v.bits;
            memcpy(&f.bits, &x, 4);
            f.type = T_FLOAT;
            return Push(f);
        }
        return v.code + Ins("CVIF");
    }
    // Not folded even for a constant: the rounding is left to the machine.
    if (IntLike(to) && v.type == T_FLOAT) return Push(v) + Ins("CVFI");
    return Push(v);
}

// Reads an ordinary expression and insists that it folded. 2 + 3 * 4 passes as 14, but 6 / 2 does
// not, because '/' gives a float and is left to run time.
Val Gen::ConstExpr(const char* what) {
    Token at = cur.Peek();
    Val v = Expr();
    if (!v.konst) c->Fail(at, std::string(what) + " must be a constant");
    return v;
}

Val Gen::Expr() { return Binary(0); }

const Local* Gen::FindLocal(const std::string& name) {
    // Searched from the newest, so an inner local hides an outer one of the same name. Each hit
    // also counts as a read.
    for (size_t i = locals.size(); i-- > 0;)
        if (locals[i].name == name) {
            locals[i].reads++;
            return &locals[i];
        }
    return nullptr;
}

// The function's own class comes first, then the general fields, then the built-in ones, so a
// nearer declaration hides a farther. In constants of the first pass there is no function, hence
// the test of fn.
const Field* Gen::FindField(const std::string& name) {
    if (fn && fn->cls >= 0)
        for (const Field& f : c->classes[fn->cls].fields)
            if (f.name == name) return &f;
    for (const Field& f : c->fields)
        if (f.name == name) return &f;
    return BuiltinField(name);
}

namespace {

// Loosest binding first; the row number is the level Binary works at. Shorter rows are filled with
// null, which Binary skips. Adding a row means changing the level at which Binary goes on to
// Unary.
const char* const LEVELS[][5] = {
    {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="}, {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"},
};

// Not for && and ||, which Apply turns into jumps before it asks for a mnemonic.
const char* Mnemonic(const std::string& op) {
    static const char* const table[][2] = {
        {"+", "ADD"}, {"-", "SUB"}, {"*", "MUL"}, {"/", "DIV"}, {"%", "MOD"}, {"==", "TEQ"}, {"!=", "TNE"},
        {"<", "TLT"}, {">", "TGT"}, {"<=", "TLE"}, {">=", "TGE"}, {"&", "BAND"}, {"|", "BOR"}, {"^", "BXOR"},
        {"<<", "SHL"}, {">>", "SHR"},
    };
    for (const auto& e : table)
        if (op == e[0]) return e[1];
    return "NOP";
}

// Integer arithmetic as the machine does it: 32-bit, wrapping; false where it is not defined.
bool FoldInt(const std::string& op, i32 a, i32 b, i32* r) {
    // Sums, differences and products are done unsigned because signed overflow is undefined in
    // C++: 2147483647 + 1 wraps to -2147483648.
    u32 ua = (u32)a, ub = (u32)b;
    if (op == "+") *r = (i32)(ua + ub);
    else if (op == "-") *r = (i32)(ua - ub);
    else if (op == "*") *r = (i32)(ua * ub);
    else if (op == "%") {
        // Both cases are undefined in C++ and can trap in the compiler itself, so they are left as
        // code.
        if (b == 0 || (a == INT32_MIN && b == -1)) return false;
        *r = a % b;
    } else if (op == "==") *r = a == b;
    else if (op == "!=") *r = a != b;
    else if (op == "<") *r = a < b;
    else if (op == ">") *r = a > b;
    else if (op == "<=") *r = a <= b;
    else if (op == ">=") *r = a >= b;
    else if (op == "&") *r = a & b;
    else if (op == "|") *r = a | b;
    else if (op == "^") *r = a ^ b;
    else if (op == "<<") *r = (i32)(ua << (ub & 31));
    else if (op == ">>") *r = a >> (ub & 31);
    else if (op == "&&") *r = a && b;
    else if (op == "||") *r = a || b;
    else return false;
    return true;
}

}  // namespace

// Reads operands of the next tighter level and joins them from the left for as long as an operator
// of this level follows: 10 - 3 - 2 becomes 7, then 5. Level 10 is one past the last row of
// LEVELS.
Val Gen::Binary(int level) {
    if (level == 10) return Unary();
    Val a = Binary(level + 1);
    while (true) {
        const Token op = cur.Peek();
        bool found = false;
        for (const char* o : LEVELS[level])
            if (o && op.kind == K_PUNCT && op.text == o) found = true;
        if (!found) return a;
        cur.Next();
        Enter(op);
        Val b = Binary(level + 1);
        Leave();
        a = Apply(op, op.text, a, b);
    }
}

Val Gen::Apply(const Token& op, const std::string& o, const Val& a, const Val& b) {
    // Checking against T_ANY lets every type pass except void and list, which no operator takes.
    for (const Val* v : {&a, &b}) Check(v->type, T_ANY, op, ("the operand of '" + o + "'").c_str());
    bool arith = o == "+" || o == "-" || o == "*" || o == "/" || o == "%";
    bool bits = o == "&" || o == "|" || o == "^" || o == "<<" || o == ">>";
    bool order = o == "<" || o == ">" || o == "<=" || o == ">=";
    bool equal = o == "==" || o == "!=";
    for (const Val* v : {&a, &b}) {
        if (arith && !Numeric(v->type)) c->Fail(op, "'" + o + "' takes numbers, not " + TypeName(v->type));
        if (bits && v->type != T_INT) c->Fail(op, "'" + o + "' takes integers, not " + TypeName(v->type));
        if (order && !Numeric(v->type) && v->type != T_ACTOR)
            c->Fail(op, "'" + o + "' orders numbers, not " + TypeName(v->type));
    }
    if (equal) {
        // Integers, floats and actors compare freely with each other; any other type only with its
        // own, such as string with string.
        bool na = Numeric(a.type) || a.type == T_ACTOR, nb = Numeric(b.type) || b.type == T_ACTOR;
        if (!(na && nb) && a.type != b.type)
            c->Fail(op, std::string("cannot compare ") + TypeName(a.type) + " with " + TypeName(b.type));
    }
    i32 folded;
    // Both sides must be integer constants. Float arithmetic is left to the machine, so 1.0 + 2.0
    // is no constant.
    if (a.konst && b.konst && a.type == T_INT && b.type == T_INT && FoldInt(o, (i32)a.bits, (i32)b.bits, &folded))
        return IntConst((u32)folded);
    if (o == "&&" || o == "||") {
        // The right side is jumped over once the left decides the result. For a && b, a zero in
        // either goes to skip, which pushes 0, while falling through pushes 1 and jumps to done;
        // || is the mirror image with JNZ. Either way exactly one integer, 0 or 1, is left.
        std::string skip = Label(), done = Label();
        bool both = o == "&&";
        std::string jump = both ? "JZ" : "JNZ";
        std::string taken = both ? Ins("PSHIB", "1") : Ins("PUSHZ"), other = both ? Ins("PUSHZ") : Ins("PSHIB", "1");
        return Code(T_INT, Push(a) + Ins(jump, skip) + Push(b) + Ins(jump, skip) + taken + Ins("JMP", done) + skip +
                               ":\n" + other + done + ":\n");
    }
    Type result = T_INT;
    // '/' gives a float even for two integers; the other arithmetic does so only when an operand
    // is a float. Comparisons and bit operations stay integers.
    if (o == "/" || (arith && (a.type == T_FLOAT || b.type == T_FLOAT))) result = T_FLOAT;
    return Code(result, Push(a) + Push(b) + Ins(Mnemonic(o)));
}

Val Gen::Unary() {
    const Token op = cur.Peek();
    if (op.kind == K_PUNCT && (op.text == "-" || op.text == "!" || op.text == "~")) {
        cur.Next();
        Enter(op);
        Val v = Unary();
        Leave();
        Check(v.type, T_ANY, op, ("the operand of '" + op.text + "'").c_str());
        if (op.text == "-") {
            if (!Numeric(v.type)) c->Fail(op, std::string("'-' takes a number, not ") + TypeName(v.type));
            // Subtracting unsigned wraps, so the lowest integer negates to itself without
            // undefined behaviour.
            if (v.konst && v.type == T_INT) return IntConst(0u - v.bits);
            // Flipping the bit keeps the sign of zero: -0.0 becomes 0x80000000, where subtracting
            // from 0 would lose it. 1.0 goes from 0x3F800000 to 0xBF800000.
            if (v.konst) {   // NEG flips the sign bit
                v.bits ^= 0x80000000u;
                return v;
            }
            return Code(v.type, v.code + Ins("NEG"));
        }
        if (op.text == "~") {
            if (v.type != T_INT) c->Fail(op, std::string("'~' takes an integer, not ") + TypeName(v.type));
            if (v.konst) return IntConst(~v.bits);
            return Code(T_INT, v.code + Ins("BNOT"));
        }
        if (v.konst && v.type == T_INT) return IntConst(v.bits == 0);
        // Push is needed here, not v.code: a float or string constant is not folded above and can
        // still arrive.
        return Code(T_INT, Push(v) + Ins("LNOT"));
    }
    return Postfix();
}

// Compiles the argument list and the call. An empty actorCode means a plain call in the current
// actor; otherwise it is the code that pushes the actor to run the routine in.
Val Gen::Call(const Token& name, const Symbol& s, const std::string& actorCode) {
    const std::vector<Type>* params;
    Type ret;
    bool prim = s.kind == S_PRIM;
    if (prim) {
        Prim& p = c->prims[s.index];
        p.used = true;
        params = &p.params;
        ret = p.ret;
        if (!actorCode.empty()) c->Fail(name, "'" + name.text + "' is a primitive: it cannot run in another actor");
    } else {
        Function& f = c->functions[s.index];
        if (f.service) c->Fail(name, "'" + name.text + "' is a service: run it with runService");
        params = &f.params;
        ret = f.ret;
    }
    cur.Expect("(");
    std::string code;
    size_t n = 0;
    if (!cur.Is(")")) {
        do {
            Token at = cur.Peek();
            Enter(at);
            Val v = Expr();
            Leave();
            std::string what = "argument " + std::to_string(n + 1) + " of '" + name.text + "'";
            // A routine's arguments are converted to the declared types, while a primitive's are
            // only checked and pushed under their own: 3 for a float parameter is PUSHF for a
            // routine but PSHIB 3 for a primitive. Surplus arguments are parsed and counted, so
            // the message below can give the true number.
            if (n < params->size()) code += prim ? (Check(v.type, (*params)[n], at, what.c_str()), Push(v))
                                                 : Convert(v, (*params)[n], at, what.c_str());
            n++;
        } while (cur.Accept(","));
    }
    cur.Expect(")");
    if (n != params->size())
        c->Fail(name, "'" + name.text + "' takes " + std::to_string(params->size()) + " argument" +
                          (params->size() == 1 ? "" : "s") + ", not " + std::to_string(n));
    // CALLE finds the routine and then the actor on top of the arguments, so the actor's
    // expression is evaluated after them.
    if (actorCode.empty()) code += Ins("CALLD", name.text);
    else code += Ins("PUSHC", name.text) + actorCode + Ins("CALLE");
    // The extra results lie above the first, so popping one for each leaves the value the
    // expression uses.
    if (prim)
        for (int k = 0; k < c->prims[s.index].dropped; k++) code += Ins("POP1");
    Val r = Code(ret, code);
    r.call = true;
    return r;
}

// Each turn applies one ".name" to the value so far, so chains such as a.b.c work as long as every
// step but the last gives an actor.
Val Gen::Postfix() {
    Val v = Primary();
    while (cur.Is(".")) {
        cur.Next();
        const Token at = cur.Peek();
        std::string name = cur.Name("a field name");
        if (v.type != T_ACTOR) c->Fail(at, std::string("'.") + name + "' needs an actor, not " + TypeName(v.type));
        std::string actor = Push(v);
        if (cur.Is("(")) {
            auto it = c->symbols.find(name);
            if (it == c->symbols.end() || (it->second.kind != S_FUNC && it->second.kind != S_PRIM))
                c->Fail(at, "'" + name + "' is no routine");
            v = Call(at, it->second, actor);
            continue;
        }
        const Field* f = FindField(name);
        if (!f) c->Fail(at, "'" + name + "' is no actor field");
        int word = f->word;
        if (cur.Is("[")) {
            const Token ib = cur.Next();
            Val i = ConstExpr("a field index");
            if (i.type != T_INT || (i32)i.bits < 0 || (i32)i.bits >= f->count)
                c->Fail(ib, "field '" + name + "' has " + std::to_string(f->count) + " word" + (f->count == 1 ? "" : "s") +
                                ": index 0 to " + std::to_string(f->count - 1));
            // The index is a constant, so the word is settled now: index 2 of a field starting at
            // word 10 is word 12.
            word += (i32)i.bits;
            cur.Expect("]");
        } else if (f->count > 1) {
            c->Fail(at, "field '" + name + "' has " + std::to_string(f->count) + " words: give an index");
        }
        std::string letter(1, TypeLetter(f->type));
        Val r;
        r.type = f->type;
        r.index = word;
        // Fields of the running actor have their own shorter instruction. The code text is
        // compared, so (self).x gets it too. For another actor the code that pushes it is kept in
        // actorCode, apart from the code that reads the field.
        if (actor == Ins("SELF")) {
            r.storage = 'S';
            r.code = Ins("EXS" + letter, std::to_string(word));
        } else {
            r.storage = 'M';
            r.actorCode = actor;
            r.code = actor + Ins("EXM" + letter, std::to_string(word));
        }
        v = r;
    }
    return v;
}

Val Gen::Primary() {
    const Token t = cur.Peek();
    Val v;
    switch (t.kind) {
        case K_INT: cur.Next(); return IntConst(t.bits);
        case K_FLOAT:
            cur.Next();
            v.type = T_FLOAT;
            v.konst = true;
            v.bits = t.bits;
            return v;
        case K_STRING:
            cur.Next();
            v.type = T_STRING;
            v.konst = true;
            v.text = t.text;
            return v;
        case K_END: c->Fail(t, "expected a value, found the end of the file");
        default: break;
    }
    if (cur.Accept("(")) {
        Enter(t);
        v = Expr();
        Leave();
        cur.Expect(")");
        // Brackets make a plain value of a variable or field: its place is forgotten, though its
        // code or constant stays.
        v.storage = 0;
        return v;
    }
    if (cur.Accept("self")) return Code(T_ACTOR, Ins("SELF"));
    if (cur.Is("bits") || cur.Is("asfloat")) {   // the word as it is, under the other tag: through a spare slot
        Token at;
        Val x = ParenOperand(&at);
        bool toInt = t.text == "bits";
        Check(x.type, toInt ? T_FLOAT : T_INT, at, ("the operand of " + t.text + "()").c_str());
        // Check alone would let an integer pass for a float and the reverse; here the tag must
        // match exactly, since nothing is converted.
        if (x.type != (toInt ? T_FLOAT : T_INT)) c->Fail(at, std::string("the operand of ") + t.text + "() is " + TypeName(x.type));
        if (frame >= 255) c->Fail(at, "too many locals (255 at most)");
        // Takes a fresh slot for each use, so nested uses cannot overwrite each other. The word is
        // stored under one type's instruction and read back under the other's. It is never folded,
        // so bits(1.0) is no constant.
        std::string slot = std::to_string(frame++);
        return Code(toInt ? T_INT : T_FLOAT, Push(x) + Ins(toInt ? "DPLF" : "DPLI", slot) + Ins(toInt ? "EXLI" : "EXLF", slot));
    }
    if (cur.Is("int") || cur.Is("float") || cur.Is("rand")) {
        Token at;
        Val x = ParenOperand(&at);
        if (t.text == "rand") return Code(T_INT, Convert(x, T_INT, at, "the bound of rand") + Ins("RAND"));
        Check(x.type, t.text == "int" ? T_INT : T_FLOAT, at, ("the operand of " + t.text + "()").c_str());
        if (t.text == "float") return Code(T_FLOAT, Convert(x, T_FLOAT, at, "the operand"));
        if (x.konst && x.type == T_INT) return x;
        return Code(T_INT, Push(x) + Ins("CVFI"));
    }
    if (t.kind != K_IDENT || IsKeyword(t.text)) c->Fail(t, "expected a value, found " + Describe(t));
    cur.Next();
    // Locals come before the shared symbols, so a local or argument hides a global, constant or
    // routine of its name. The storage letter and index set here and below record where the value
    // lives.
    if (const Local* l = FindLocal(t.text)) {
        v = Code(l->type, Ins(std::string("EXL") + TypeLetter(l->type), std::to_string(l->slot)));
        v.storage = 'L';
        v.index = l->slot;
        return v;
    }
    auto it = c->symbols.find(t.text);
    if (it == c->symbols.end()) c->Fail(t, "'" + t.text + "' is not declared");
    Symbol& s = it->second;
    switch (s.kind) {
        case S_CONST:
            v.type = s.type;
            v.konst = true;
            v.bits = s.bits;
            v.text = s.text;
            return v;
        case S_NATURAL:
            // Marks it so that Assembly writes its declaration; an unmarked natural is left out of
            // the object's source.
            c->naturals[s.index].used = true;
            v = Code(s.type, Ins(std::string("EXN") + TypeLetter(s.type), t.text));
            v.storage = 'N';
            v.index = s.index;
            return v;
        case S_GLOBAL:
            v = Code(s.type, Ins(std::string("EXG") + TypeLetter(s.type), std::to_string(s.index)));
            v.storage = 'G';
            v.index = s.index;
            return v;
        // Primitives and routines: with a bracket this is a call, without one it is a code
        // reference. A primitive must be marked used here as well, or its declaration would be
        // missing for PUSHC.
        default:
            if (cur.Is("(")) return Call(t, s, "");
            if (s.kind == S_PRIM) c->prims[s.index].used = true;
            else if (c->functions[s.index].service) c->Fail(t, "'" + t.text + "' is a service, not a routine");
            return Code(T_CODE, Ins("PUSHC", t.text));
    }
}

}  // namespace rcc

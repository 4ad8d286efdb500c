// Shared records of the compiler's stages: tokens, the program's declarations, the code generator.
#pragma once
#include <map>
#include <string>
#include <vector>
#include "tools/rcc/rcc.h"

namespace rcc {

// Value types; the first five are the machine's tags.
enum Type : u8 { T_VOID, T_INT, T_FLOAT, T_STRING, T_CODE, T_ACTOR, T_ANY, T_LIST };
const char* TypeName(Type t);
char TypeLetter(Type t);   // I F S C E

enum TokKind : u8 { K_END, K_IDENT, K_INT, K_FLOAT, K_STRING, K_PUNCT };

struct Token {
    TokKind kind;
    std::string text;   // identifier, punctuation, or the string's contents
    u32 bits = 0;       // an integer's value or a float's bits
    int file = 0, line = 0, col = 0;
};

// A diagnostic aborts the declaration or body being compiled.
struct Failure {};

struct Lexed {
    std::vector<Token> tokens;   // ends with K_END
};
// False with an error already reported.
bool Lex(const std::string& text, int file, Lexed* out, class Compiler* c);

struct Field {
    std::string name;
    int word, count;
    Type type;
};
const Field* BuiltinField(const std::string& name);

struct Prim {
    std::string name;
    Type ret;
    std::vector<Type> params;
    int dropped = 0;   // values it pushes after its result, dropped at every call
    bool used = false;
};

struct Function {
    std::string name;
    bool service;
    Type ret = T_VOID;
    std::vector<Type> params;
    std::vector<std::string> paramNames;
    int cls = -1;                  // the class it belongs to, -1 none
    int file = 0;
    size_t body = 0;               // token index of its '{'
    std::string code;              // generated instructions
    int frame = 0;
};

struct Class {
    std::string name;
    std::vector<Field> fields;
};

enum SymKind : u8 { S_PRIM, S_FUNC, S_NATURAL, S_GLOBAL, S_CONST };

struct Symbol {
    SymKind kind;
    int index;          // into prims, functions, naturals or globals
    Type type = T_VOID; // naturals, globals and constants
    u32 bits = 0;       // a numeric constant
    std::string text;   // a string constant
};

struct Var {   // a natural or a global
    std::string name;
    Type type;
    bool used = false;
};

class Compiler {
public:
    std::vector<std::string> files;
    std::vector<Lexed> lexed;
    std::string* diag = nullptr;
    int errors = 0;
    Options options;

    std::vector<Prim> prims;
    std::vector<Function> functions;
    std::vector<Var> naturals, globals;
    std::vector<Class> classes;
    std::vector<Field> fields;   // declared outside classes
    std::map<std::string, Symbol> symbols;

    void Report(const Token& at, const char* kind, const std::string& text);
    [[noreturn]] void Fail(const Token& at, const std::string& text) {
        Report(at, "error", text);
        throw Failure{};
    }
    void Warn(const Token& at, const std::string& text) { Report(at, "warning", text); }

    void Declarations(int file);          // the first pass: every declaration, bodies skipped
    void Body(Function* f);               // the second: one body to instructions
    std::string Assembly(int file);       // a file's assembler text
};

}  // namespace rcc

namespace rcc {

// A cursor over one file's tokens.
struct Cursor {
    Compiler* c;
    const std::vector<Token>* toks;
    size_t i = 0;

    const Token& Peek(size_t ahead = 0) const {
        size_t k = i + ahead;
        return k < toks->size() ? (*toks)[k] : toks->back();
    }
    const Token& Next() {
        const Token& t = Peek();
        if (i + 1 < toks->size()) i++;
        return t;
    }
    // A punctuation mark or a keyword.
    bool Is(const char* s, size_t ahead = 0) const {
        const Token& t = Peek(ahead);
        return (t.kind == K_PUNCT || t.kind == K_IDENT) && t.text == s;
    }
    bool Accept(const char* s) {
        if (!Is(s)) return false;
        Next();
        return true;
    }
    const Token& Expect(const char* s);
    std::string Name(const char* what);   // an identifier that is no keyword
    bool IsType(size_t ahead = 0) const;
    Type ParseType(bool allowVoid);
};

bool IsKeyword(const std::string& s);
inline std::string Ins(const std::string& op, const std::string& operand = "") {
    return "    " + op + (operand.empty() ? "" : " " + operand) + "\n";
}
std::string Describe(const Token& t);

// A value being compiled: a constant, or the instructions that push it.
struct Val {
    Type type = T_VOID;
    bool konst = false;   // an int, float or string constant not yet emitted
    u32 bits = 0;
    std::string text;     // a string constant's text
    std::string code;
    bool call = false;    // a call: a statement of its own
    // A place it was read from, for assignments: N G L S M (natural, global, local, SELF's field,
    // another actor's field, whose actor expression actorCode pushes), 0 none.
    char storage = 0;
    int index = 0;
    std::string actorCode;
};

struct Local {
    std::string name;
    Type type;
    int slot;
    int depth;
    int reads;   // what the block's end warns of when none
    Token at;
};

// The code generator of one body (or of a constant expression outside any).
struct Gen {
    Compiler* c;
    Cursor cur;
    Function* fn = nullptr;
    std::vector<Local> locals;
    int depth = 0, frame = 0, labels = 0, nesting = 0, failures = 0;
    bool reachable = true, warned = false;
    struct Loop {
        std::string breakLabel, continueLabel;   // continue empty in a switch
        bool broken = false;
        int listSlot = -1;   // a foreach: the local counting the actors still on the stack
    };
    std::vector<Loop> loops;

    Val Expr();                       // rcc_expr.cpp
    Val ConstExpr(const char* what);  // a constant of int, float or string type
    std::string Push(const Val& v);   // the instructions that push it
    std::string Convert(const Val& v, Type to, const Token& at, const char* what);  // pushed, as to's word
    void Check(Type from, Type to, const Token& at, const char* what);
    std::string Label() { return "$" + std::to_string(++labels); }

    void Statement(std::string* out);  // rcc_stmt.cpp
    void Block(std::string* out);
    std::string CondJumpFalse(const Val& v, const std::string& label);

    // rcc_expr.cpp internals
    Val Binary(int level);
    Val Apply(const Token& op, const std::string& o, const Val& a, const Val& b);
    Val Unary();
    Val Postfix();
    Val Primary();
    Val ParenOperand(Token* at);   // a built-in's parenthesised operand after its name; at, its first token
    Val Call(const Token& name, const Symbol& s, const std::string& actorCode);
    const Field* FindField(const std::string& name);
    const Local* FindLocal(const std::string& name);
    void Enter(const Token& at);
    void Drop(size_t mark);   // the locals from mark on go out of scope
    void Leave() { nesting--; }
};

}  // namespace rcc

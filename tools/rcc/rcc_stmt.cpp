// Statements and bodies: locals in frame slots, control flow as jumps, switch as a jump table.
#include <algorithm>
#include <cstdio>
#include "tools/rcc/rcc_internal.h"

namespace rcc {

namespace {

// Compiles one body to assembler text in a single walk over its tokens. Body puts the parameters
// in the first frame slots and runs Block, which calls Statement until the closing brace.
// Statement appends to the string it is given, so a nested body is built in a string of its own
// and then wrapped in labels and jumps. The locals, the stack of open loops, the slot counter and
// the reachable flag live in Gen and are shared by all nesting levels. An error throws Failure:
// Block catches it and goes on at a later statement, and when it escapes, Body stores no code.
bool Numeric(Type t) { return t == T_INT || t == T_FLOAT; }

// The storage letter is part of the instruction's name: storing an int in a local is "DP" + "L" +
// "I", DPLI.
std::string Place(const Val& v) { return std::string(1, v.storage); }

// The operand text of a place's instructions.
std::string Operand(Compiler* c, const Val& v) {
    // Naturals are addressed by name, the other places by number.
    if (v.storage == 'N') return c->naturals[v.index].name;
    return std::to_string(v.index);
}

std::string Store(Compiler* c, const Val& place, const std::string& value) {
    std::string op = "DP" + Place(place) + TypeLetter(place.type);
    // For another actor's field the actor is pushed after the value, so it lies on top when the
    // store runs.
    if (place.storage == 'M') return value + place.actorCode + Ins(op, Operand(c, place));
    return value + Ins(op, Operand(c, place));
}

}  // namespace

// Jumps to label when the value is false (its word is zero); equality tests jump on their opposite.
std::string Gen::CondJumpFalse(const Val& v, const std::string& label) {
    // Works on the generated text: when the last instruction is a test, it is cut off and merged
    // into the jump. A condition ending in TEQ thus ends in JNE label instead of TEQ and JZ.
    std::string code = Push(v);
    // Ins adds the indent and the newline, so a tail matches only as a whole instruction.
    const std::string teq = Ins("TEQ"), tne = Ins("TNE"), lnot = Ins("LNOT");
    auto ends = [&](const std::string& tail) {
        return code.size() >= tail.size() && !code.compare(code.size() - tail.size(), tail.size(), tail);
    };
    if (ends(teq)) return code.substr(0, code.size() - teq.size()) + Ins("JNE", label);
    if (ends(tne)) return code.substr(0, code.size() - tne.size()) + Ins("JEQ", label);
    if (ends(lnot)) return code.substr(0, code.size() - lnot.size()) + Ins("JNZ", label);
    return code + Ins("JZ", label);
}

void Gen::Drop(size_t mark) {
    for (size_t i = mark; i < locals.size(); i++)
        if (!locals[i].reads) c->Warn(locals[i].at, "local '" + locals[i].name + "' is never read");
    // Only the names go; frame is not lowered, so a slot is not given to a second local.
    locals.resize(mark);
}

void Gen::Block(std::string* out) {
    const Token open = cur.Expect("{");
    Enter(open);
    depth++;
    size_t mark = locals.size();
    while (!cur.Is("}")) {
        if (cur.Peek().kind == K_END) c->Fail(open, "'{' is not closed");
        // After an error the body goes on at the next statement, for its further errors.
        size_t loopMark = loops.size(), localMark = locals.size();
        // A throw skips the Leave, Drop and depth-- of the statements it passes through, so these
        // marks are needed to put the state back.
        int nestMark = nesting, depthMark = depth;
        try {
            Statement(out);
        } catch (Failure&) {
            // The tenth failure is rethrown. Each enclosing Block counts it again and also
            // rethrows, so it reaches Body.
            if (++failures >= 10) throw;
            loops.resize(loopMark);
            locals.resize(localMark);
            nesting = nestMark;
            depth = depthMark;
            // Skips to just after a ';' outside nested braces, or stops before an unmatched '}'. A
            // nested "{ ... }" is stepped over whole, so the semicolons inside it do not end the
            // skip.
            for (int braces = 0;;) {
                const Token& t = cur.Peek();
                if (t.kind == K_END) throw;
                if (t.kind == K_PUNCT && t.text == "}" && braces == 0) break;
                cur.Next();
                if (t.kind == K_PUNCT && t.text == "{") braces++;
                if (t.kind == K_PUNCT && t.text == "}") braces--;
                if (t.kind == K_PUNCT && t.text == ";" && braces == 0) break;
            }
        }
    }
    cur.Next();
    // Only on the normal way out are unread locals warned of; the recovery above cuts them off
    // silently.
    Drop(mark);
    depth--;
    Leave();
}

void Gen::Statement(std::string* out) {
    const Token t = cur.Peek();
    // Warns once for each unreachable stretch: warned stays set until reach(true) clears it. A
    // lone ';' is exempt.
    if (!reachable && !warned && !cur.Is(";")) {
        c->Warn(t, "this is never run");
        warned = true;
    }
    auto reach = [&](bool r) {
        reachable = r;
        if (r) warned = false;
    };
    Enter(t);
    if (cur.Is("{")) {
        Block(out);
    } else if (cur.Accept(";")) {
    } else if (cur.IsType() && !cur.Is("(", 1)) {
        // A type name followed by '(' does not come here but goes to the last branch, as an
        // expression.
        Type type = cur.ParseType(false);
        // These types have no instruction letter, so no store could be formed for them.
        if (type == T_ANY || type == T_LIST) c->Fail(t, std::string("a local cannot be of type ") + TypeName(type));
        do {
            const Token at = cur.Peek();
            std::string name = cur.Name("a local's name");
            // Only the same depth clashes, so an inner block may reuse an outer name. Parameters
            // are at depth 0 and the body's own block at depth 1, so a local may also take a
            // parameter's name.
            for (const Local& l : locals)
                if (l.name == name && l.depth == depth) c->Fail(at, "'" + name + "' is already declared in this block");
            if (frame >= 255) c->Fail(at, "too many locals (255 at most)");
            std::string init;
            // The initialiser is compiled before the local is added, so the new name is not yet in
            // scope inside its own value. Without one, no store is generated.
            if (cur.Accept("=")) {
                const Token vt = cur.Peek();
                Val v = Expr();
                Check(v.type, type, vt, ("the value of '" + name + "'").c_str());
                init = Push(v) + Ins(std::string("DPL") + TypeLetter(type), std::to_string(frame));
            }
            locals.push_back({name, type, frame++, depth, 0, at});
            *out += init;
        } while (cur.Accept(","));
        cur.Expect(";");
    } else if (cur.Accept("if")) {
        cur.Expect("(");
        const Token ct = cur.Peek();
        Val cond = Expr();
        Check(cond.type, T_ANY, ct, "the condition");
        cur.Expect(")");
        std::string then, other;
        bool start = reachable;
        Statement(&then);
        bool thenReach = reachable;
        // Without an else, the false path arrives here just as reachable as the if itself was.
        bool elseReach = start;
        if (cur.Accept("else")) {
            // The else branch starts from the state before the if, not from where the first branch
            // left it.
            reach(start);
            Statement(&other);
            elseReach = reachable;
        }
        // Both branches have been compiled by now, so errors in the dropped one are still
        // reported. A constant of another type is tested at run time.
        if (cond.konst && cond.type == T_INT) {   // a constant condition: only its branch is code
            *out += cond.bits ? then : other;
            reach(cond.bits ? thenReach : elseReach);
        } else {
            std::string skip = Label(), done = Label();
            *out += CondJumpFalse(cond, skip) + then;
            // The true branch jumps over the other one; without an else the skip label alone is
            // enough.
            if (!other.empty()) *out += Ins("JMP", done) + skip + ":\n" + other + done + ":\n";
            else *out += skip + ":\n";
            reach(thenReach || elseReach);
        }
    } else if (cur.Accept("while")) {
        cur.Expect("(");
        const Token ct = cur.Peek();
        Val cond = Expr();
        Check(cond.type, T_ANY, ct, "the condition");
        cur.Expect(")");
        std::string top = Label(), done = Label(), body;
        bool forever = cond.konst && cond.type == T_INT && cond.bits;
        bool never = cond.konst && cond.type == T_INT && !cond.bits;
        // A continue goes to top, where the condition is evaluated again.
        loops.push_back({done, top});
        bool start = reachable;
        Statement(&body);
        bool broken = loops.back().broken;
        loops.pop_back();
        // A condition that is constant zero leaves no code, though the body was compiled and
        // checked.
        if (!never) *out += top + ":\n" + (forever ? "" : CondJumpFalse(cond, done)) + body + Ins("JMP", top) + done + ":\n";
        // An endless loop is left towards the next statement only by a break. Other loops may run
        // zero times, so what follows is as reachable as the loop was.
        reach(forever ? broken : start);
    } else if (cur.Accept("foreach")) {
        cur.Expect("(");
        cur.Expect("actor");
        const Token at = cur.Peek();
        std::string name = cur.Name("a local's name");
        cur.Expect("in");
        const Token lt = cur.Peek();
        Val list = Expr();
        if (list.type != T_LIST) c->Fail(lt, std::string("foreach takes a list of actors, not ") + TypeName(list.type));
        cur.Expect(")");
        // Two slots are taken, so the limit is one lower than for a single local.
        if (frame >= 254) c->Fail(at, "too many locals (255 at most)");
        // The list leaves its actors on the stack with their count on top, and the count moves to
        // a slot. Each round tests it, lowers it and then pops one actor into item. With three
        // actors the body sees counts of 2, 1 and 0, and the next test leaves the loop with no
        // actor left over.
        int count = frame++, item = frame++;
        std::string top = Label(), done = Label(), body;
        depth++;
        size_t mark = locals.size();
        locals.push_back({name, T_ACTOR, item, depth, 1, at});   // taking each actor in turn is its use
        // The recorded count slot lets break and return find the actors that still have to be
        // removed.
        loops.push_back({done, top, false, count});
        bool start = reachable;
        Statement(&body);
        loops.pop_back();
        locals.resize(mark);
        depth--;
        *out += list.code + Ins("DPLI", std::to_string(count)) + top + ":\n" + Ins("EXLI", std::to_string(count)) +
                Ins("JLEZ", done) + Ins("DECL", std::to_string(count)) + Ins("DPLE", std::to_string(item)) + body +
                Ins("JMP", top) + done + ":\n";
        // The list may be empty, so even a body that always returns does not make the next
        // statement unreachable.
        reach(start);
    } else if (cur.Accept("switch")) {
        cur.Expect("(");
        const Token st = cur.Peek();
        Val sel = Expr();
        Check(sel.type, T_INT, st, "the selector");
        cur.Expect(")");
        const Token open = cur.Expect("{");
        struct Case {
            i32 lo, hi;
            std::string label;
        };
        std::vector<Case> cases;
        std::string dflt, body, done = Label();
        // The empty continue label makes a continue inside the switch look further out for a loop.
        loops.push_back({done, ""});
        depth++;   // the cases share one scope
        size_t mark = locals.size();
        bool start = reachable;
        // Nothing leads to statements ahead of the first label, so they draw the warning.
        reach(false);
        while (!cur.Is("}")) {
            if (cur.Peek().kind == K_END) c->Fail(open, "'{' is not closed");
            const Token ct = cur.Peek();
            if (cur.Accept("case")) {
                // A single value is kept as a range whose ends are equal, so one overlap test
                // serves both forms.
                Val lo = ConstExpr("a case value"), hi = lo;
                if (cur.Accept("..")) hi = ConstExpr("a case value");
                for (const Val* v : {&lo, &hi})
                    if (v->type != T_INT) c->Fail(ct, std::string("a case value is an integer, not ") + TypeName(v->type));
                if ((i32)hi.bits < (i32)lo.bits) c->Fail(ct, "the case range is empty");
                // Two ranges overlap when each starts no later than the other ends: with 2..5
                // taken, 5..7 is refused because 5 <= 5 and 7 >= 2.
                for (const Case& k : cases)
                    if ((i32)lo.bits <= k.hi && (i32)hi.bits >= k.lo) c->Fail(ct, "this case is already taken");
                cur.Expect(":");
                std::string l = Label();
                cases.push_back({(i32)lo.bits, (i32)hi.bits, l});
                body += l + ":\n";
                // No jump is generated in front of a label, so a case without a break runs on into
                // the next one.
                reach(start);
            } else if (cur.Accept("default")) {
                if (!dflt.empty()) c->Fail(ct, "a second default");
                cur.Expect(":");
                dflt = Label();
                body += dflt + ":\n";
                reach(start);
            } else {
                Statement(&body);
            }
        }
        cur.Next();
        Drop(mark);
        depth--;
        bool broken = loops.back().broken;
        loops.pop_back();
        // Single values packed densely go through a table of displacements, the rest one entry each.
        std::vector<Case> singles;
        for (const Case& k : cases)
            if (k.lo == k.hi) singles.push_back(k);
        std::sort(singles.begin(), singles.end(), [](const Case& a, const Case& b) { return a.lo < b.lo; });
        // A table needs at least four single values and a span below twice their number: 1, 2, 3,
        // 5 gives 4 < 8 and gets one, 1, 2, 3, 9 gives 8 < 8 and does not. The i64 keeps the
        // subtraction from overflowing.
        bool table = singles.size() >= 4 && (i64)singles.back().lo - singles.front().lo < 2 * (i64)singles.size();
        // Without a default, unmatched values go to the end of the switch.
        std::string otherwise = dflt.empty() ? done : dflt, entries, tab;
        if (table) {
            std::string tl = Label();
            i32 lo = singles.front().lo, hi = singles.back().lo;
            entries += "      .table " + std::to_string(lo) + " " + std::to_string(hi) + ", " + tl + "\n";
            tab = tl + ":\n    .jumps";
            size_t k = 0;
            // The values are sorted and distinct, so k moves on exactly at each hit and holes get
            // the otherwise label: 1, 2, 3, 5 fills the place of 4 with it. An i64 counter can
            // pass hi even when hi is the largest i32.
            for (i64 v = lo; v <= hi; v++) {
                bool hit = k < singles.size() && singles[k].lo == v;
                tab += std::string(v == lo ? " " : ", ") + (hit ? singles[k++].label : otherwise);
            }
            tab += "\n";
        }
        // Ranges come first: one may lie in a hole of the table, which would send it to the default.
        std::string ranges;
        for (const Case& k : cases) {
            if (k.lo != k.hi)
                ranges += "      .range " + std::to_string(k.lo) + " " + std::to_string(k.hi) + ", " + k.label + "\n";
            else if (!table) ranges += "      .case " + std::to_string(k.lo) + ", " + k.label + "\n";
        }
        // The entries are followed by a plain jump to the otherwise label. The table's data sits
        // behind that jump and is not run into.
        entries = ranges + entries;
        *out += Push(sel) + Ins("JTAB") + entries + "      .endtab\n" + Ins("JMP", otherwise) + tab + body + done + ":\n";
        // The next statement is reached by running off the last case, by a break, or by a selector
        // that matches nothing when there is no default.
        reach(reachable || broken || dflt.empty());
    } else if (cur.Accept("break") || cur.Accept("continue")) {
        bool isBreak = t.text == "break";
        // A break takes the innermost entry, loop or switch; a continue passes over switches. When
        // nothing fits, k ends at -1.
        int k = (int)loops.size() - 1;
        if (!isBreak)
            while (k >= 0 && loops[k].continueLabel.empty()) k--;
        if (k < 0) c->Fail(t, isBreak ? "break outside a loop or switch" : "continue outside a loop");
        // Leaving three actors during the first round finds a count of 2: it is pushed again, and
        // POP removes it with the two actors. A break that only leaves a switch inside the foreach
        // has no list slot and removes nothing.
        if (isBreak && loops[k].listSlot >= 0)   // the actors not yet taken leave the stack
            *out += Ins("EXLI", std::to_string(loops[k].listSlot)) + Ins("POP");
        // A continue past a switch of a foreach keeps the list: it goes on with the next actor.
        if (isBreak) loops[k].broken = true;
        *out += Ins("JMP", isBreak ? loops[k].breakLabel : loops[k].continueLabel);
        cur.Expect(";");
        reach(false);
    } else if (cur.Accept("return")) {
        // Each enclosing foreach still has actors on the stack. The loops are visited from the
        // outside in and each removal is put in front, so the innermost list, which is on top,
        // goes first. This must precede the return value, which would otherwise lie above the
        // lists.
        std::string drop;
        for (const Loop& l : loops)
            if (l.listSlot >= 0) drop = Ins("EXLI", std::to_string(l.listSlot)) + Ins("POP") + drop;
        *out += drop;
        // A service ends with END, a routine with RET. RET needs the frame size, which is unknown
        // until the whole body is compiled, so a marker stands there and Body replaces it.
        if (fn->service) {
            if (!cur.Is(";")) c->Fail(cur.Peek(), "a service gives no value: its results go through the AMsg variables");
            *out += Ins("END");
        } else if (fn->ret == T_VOID) {
            if (!cur.Is(";")) c->Fail(cur.Peek(), "routine '" + fn->name + "' gives no value");
            *out += Ins("RET", "@FRAME@");
        } else {
            if (cur.Is(";")) c->Fail(cur.Peek(), "routine '" + fn->name + "' gives " + TypeName(fn->ret) + ": return one");
            const Token vt = cur.Peek();
            Val v = Expr();
            *out += Convert(v, fn->ret, vt, "the value returned") + Ins("RET", "@FRAME@");
        }
        cur.Expect(";");
        reach(false);
    } else if (cur.Accept("end")) {
        // Gives END in services and routines alike, without removing any foreach lists.
        cur.Expect(";");
        *out += Ins("END");
        reach(false);
    } else if (cur.Accept("suspend")) {
        // Unlike end and delay, this leaves reachable alone: the statements after it count as run.
        cur.Expect(";");
        *out += Ins("SUS");
    } else if (cur.Accept("delay")) {
        const Token vt = cur.Peek();
        Val v = Expr();
        Check(v.type, T_FLOAT, vt, "the delay");
        cur.Expect(";");
        *out += Push(v) + Ins("DLY");
        reach(false);
    } else {
        // Postfix rather than Expr, so that an assignment operator is left unread for the code
        // below.
        Val v = Postfix();
        const Token op = cur.Peek();
        bool assign = op.kind == K_PUNCT && op.text.size() >= 1 && op.text.back() == '=' && op.text != "==" &&
                      op.text != "!=" && op.text != "<=" && op.text != ">=";
        bool step = op.kind == K_PUNCT && (op.text == "++" || op.text == "--");
        if (assign || step) {
            if (!v.storage) c->Fail(op, "'" + op.text + "' needs a variable or field on its left");
            cur.Next();
            // Leaves the bare operator: "<<=" becomes "<<", "++" becomes "+".
            std::string o = step ? op.text.substr(0, 1) : op.text.substr(0, op.text.size() - 1);
            std::string target = Operand(c, v);
            if (op.text == "=") {
                // Slots are not reused, so at most one local matches.
                if (v.storage == 'L')   // a store is no read
                    for (Local& l : locals)
                        if (l.slot == v.index) l.reads--;
                const Token vt = cur.Peek();
                Val x = Expr();
                Check(x.type, v.type, vt, "the value");
                *out += Store(c, v, Push(x));
            } else {
                Val x;
                Token vt = cur.Peek();
                // A step is compiled as the operation with a constant 1, so it can share the
                // general path below.
                if (step) {
                    x.type = T_INT;
                    x.konst = true;
                    x.bits = 1;
                } else {
                    x = Expr();
                }
                // Only arithmetic is checked here; for the other operators the check is left to
                // Apply.
                if (!Numeric(v.type) && (o == "+" || o == "-" || o == "*" || o == "/" || o == "%"))
                    c->Fail(op, "'" + op.text + "' takes a number, not " + TypeName(v.type));
                bool intPlace = v.type == T_INT && (v.storage == 'G' || v.storage == 'L');
                static const char* alt[] = {"+A", "-S", "*M", "/D"};
                // Picks the one-instruction form: += on an int local gives ALTLA. An int place
                // with /= is kept off it and takes the general path, while a natural gets ALTND.
                std::string suffix;
                for (const char* a : alt)
                    if (o[0] == a[0] && o.size() == 1) suffix = a + 1;
                if (step && (intPlace || v.storage == 'N')) {
                    *out += Ins((o == "+" ? "INC" : "DEC") + Place(v), target);
                } else if (!suffix.empty() && (v.storage == 'N' || (intPlace && suffix != "D"))) {
                    // The ALT forms give what a read, the operation and a store give.
                    Check(x.type, T_FLOAT, vt, "the value");
                    *out += Push(x) + Ins("ALT" + Place(v) + suffix, target);
                } else {
                    // The actor goes into a spare slot that stays taken until the body ends. Both
                    // the read and the store then load it from there, so an actor expression
                    // containing a call runs once.
                    if (v.storage == 'M') {   // the actor is worked out once, for the read and the store
                        if (frame >= 255) c->Fail(op, "too many locals (255 at most)");
                        std::string slot = std::to_string(frame++);
                        *out += v.actorCode + Ins("DPLE", slot);
                        v.actorCode = Ins("EXLE", slot);
                        v.code = v.actorCode + Ins(std::string("EXM") + TypeLetter(v.type), std::to_string(v.index));
                    }
                    // The copy has no storage, so Apply gets a plain value and not a place.
                    Val read = v;
                    read.storage = 0;
                    Val r = Apply(op, o, read, x);
                    Check(r.type, v.type, vt, "the value");
                    *out += Store(c, v, r.code.empty() ? Push(r) : r.code);
                }
            }
        } else if (v.call) {
            *out += v.code + (v.type == T_VOID ? "" : v.type == T_LIST ? Ins("POP") : Ins("POP1"));
        } else {
            // Neither an assignment, a step nor a call. A call is accepted above with its result
            // thrown away: POP for a list, POP1 for a single value.
            c->Fail(t, "this statement does nothing");
        }
        cur.Expect(";");
    }
    Leave();
}

void Compiler::Body(Function* f) {
    Gen g;
    g.c = this;
    g.cur = Cursor{this, &lexed[f->file].tokens, f->body};
    g.fn = f;
    for (size_t i = 0; i < f->params.size(); i++)
        g.locals.push_back({f->paramNames[i], f->params[i], (int)i, 0, 1, g.cur.Peek()});
    // Parameter i owns slot i, so the first local of a routine with two parameters gets slot 2.
    g.frame = (int)f->params.size();
    std::string code;
    size_t closing = 0;
    try {
        g.Block(&code);
        // Block has just taken the '}', so the token before the cursor is the closing brace, where
        // a missing return is reported.
        closing = g.cur.i - 1;
        if (g.reachable) {
            if (f->service) code += Ins("END");
            else if (f->ret == T_VOID) code += Ins("RET", "@FRAME@");
            else Fail(lexed[f->file].tokens[closing], "routine '" + f->name + "' can reach its end without returning a value");
        }
    } catch (Failure&) {
        // f->code and f->frame keep what they held before.
        return;
    }
    // By now frame counts the parameters, every local and the spare slots, and each marker gets
    // this final size.
    for (size_t at; (at = code.find("@FRAME@")) != std::string::npos;) code.replace(at, 7, std::to_string(g.frame));
    f->code = code;
    f->frame = g.frame;
}

}  // namespace rcc

#!/usr/bin/env python3
"""Reference evaluator of the spreadsheet formula language, written from the
grammar, and a generator of random rules with their expected results.

Writes CLMacGUI/sheet/tests/data/reference_rules.txt: one rule per line,
"rule<TAB>code<TAB>display text". The sheet's tests evaluate every rule in a
list without column rules (so every label is "Label?") and compare code and
text. Numbers are read with the C library's strtod and the mathematics runs
through the C library's libm, so both sides agree to the last bit.

Run: python3 tools/sheet/reference_eval.py [count] [seed]
"""
import ctypes
import ctypes.util
import math
import os
import random
import sys

libc = ctypes.CDLL(ctypes.util.find_library("c"))
libm = ctypes.CDLL(ctypes.util.find_library("m"))
libc.strtod.restype = ctypes.c_double
libc.strtod.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p)]
for name in ("pow", "cos", "sin", "tan", "acos", "asin", "atan", "sqrt", "exp", "log10", "log", "fabs"):
    f = getattr(libm, name)
    f.restype = ctypes.c_double
    f.argtypes = [ctypes.c_double] * (2 if name == "pow" else 1)

ERR_TEXT = {1: "Bad formula", 2: "Bad formula", 3: "Function?", 4: "Pending", 5: "Label?", 6: " ",
            7: "Recursive!", 8: "Domain!", 9: "Huge!", 10: "Bad Number!", 11: "Failed!",
            12: "Not Displayed", 13: "N/A"}

CONSTANTS = {"ANGS2AU": 1.889726878, "HART2KCAL": 627.51, "HART2KJ": 2625.5, "HART2EV": 27.212,
             "KCAL2HART": 0.0015936001, "KCAL2KJ": 4.184, "KCAL2EV": 0.043365046, "KJ2HART": 0.0003808795,
             "KJ2KCAL": 0.23900574, "KJ2EV": 0.010364495, "EV2HART": 0.036748493, "EV2KCAL": 23.060047,
             "EV2KJ": 96.483237, "PI": 3.1415926536}
MATH = ["COS", "SIN", "TAN", "ACOS", "ASIN", "ATAN", "SQRT", "EXP", "LOG", "LN", "ABS"]
DEG, RAD = 0.017453293, 57.29578


class Fail(Exception):
    def __init__(self, code):
        self.code = code


def div(a, b):
    if b == 0.0:
        if a == 0.0 or a != a:
            return float("nan")
        return math.copysign(float("inf"), a) * math.copysign(1.0, b)
    return a / b


class Parser:
    def __init__(self, text):
        self.t = text
        self.i = 0

    def peek(self):
        return self.t[self.i] if self.i < len(self.t) else ""

    def end(self):
        return self.i >= len(self.t)

    def expect(self, c):
        if self.end():
            raise Fail(2)
        if self.peek() != c:
            raise Fail(1)
        self.i += 1

    def operand(self, level):
        if self.end():
            raise Fail(2)
        return level()

    def expr(self):
        v = self.and_()
        while self.peek() == "|":
            self.i += 1
            r = self.operand(self.and_)
            v = 1.0 if (v != 0.0 or r != 0.0) else 0.0
        return v

    def and_(self):
        v = self.eq()
        while self.peek() == "&":
            self.i += 1
            r = self.operand(self.eq)
            v = 1.0 if (v != 0.0 and r != 0.0) else 0.0
        return v

    def eq(self):
        v = self.rel()
        while self.peek() in ("=", "!") and self.peek():
            equal = self.peek() == "="
            self.i += 1
            self.expect("=")
            r = self.operand(self.rel)
            v = 1.0 if ((v == r) == equal) else 0.0
        return v

    def rel(self):
        v = self.sum()
        while self.peek() in ("<", ">") and self.peek():
            less = self.peek() == "<"
            self.i += 1
            if self.end():
                raise Fail(2)
            orequal = self.peek() == "="
            if orequal:
                self.i += 1
            r = self.operand(self.sum)
            if less:
                res = v <= r if orequal else v < r
            else:
                res = v >= r if orequal else v > r
            v = 1.0 if res else 0.0
        return v

    def sum(self):
        v = self.prod()
        while self.peek() in ("+", "-") and self.peek():
            plus = self.peek() == "+"
            self.i += 1
            r = self.operand(self.prod)
            v = v + r if plus else v - r
        return v

    def prod(self):
        v = self.pow_()
        while self.peek() in ("*", "/") and self.peek():
            times = self.peek() == "*"
            self.i += 1
            r = self.operand(self.pow_)
            v = v * r if times else div(v, r)
        return v

    def pow_(self):
        v = self.unary()
        while self.peek() == "^":
            self.i += 1
            r = self.operand(self.unary)
            v = libm.pow(v, r)
        return v

    def unary(self):
        if self.peek() != "-":
            return self.primary()
        self.i += 1
        if self.end():
            raise Fail(2)
        return -self.primary()

    def name(self):
        c = self.peek()
        if c == "":
            raise Fail(2)
        if c == '"':
            j = self.t.find('"', self.i + 1)
            if j < 0:
                self.i = len(self.t)
                raise Fail(2)
            s = self.t[self.i + 1:j]
            self.i = j + 1
            return s
        if not c.isascii() or not c.isalpha():
            raise Fail(1)
        j = self.i
        while j < len(self.t) and (self.t[j].isascii() and (self.t[j].isalnum() or self.t[j] == "_")):
            j += 1
        s = self.t[self.i:j]
        self.i = j
        return s

    def number(self):
        raw = self.t[self.i:].encode()
        end = ctypes.c_char_p()
        buf = ctypes.create_string_buffer(raw)
        v = libc.strtod(buf, ctypes.byref(end))
        used = ctypes.cast(end, ctypes.c_void_p).value - ctypes.addressof(buf)
        if used == 0:
            c = self.peek()
            if c == "":
                raise Fail(2)
            if c in "+-" and self.i + 1 == len(self.t):
                raise Fail(2)
            raise Fail(1)
        self.i += used
        return v

    def argument(self):
        self.expect("(")
        v = self.expr()
        self.expect(")")
        return v

    def function(self):
        n = self.name().upper()
        if n in MATH:
            x = self.argument()
            if n == "COS": return libm.cos(x * DEG)
            if n == "SIN": return libm.sin(x * DEG)
            if n == "TAN": return libm.tan(x * DEG)
            if n in ("ACOS", "ASIN"):
                if abs(x) > 1.0: raise Fail(8)
                return (libm.acos(x) if n == "ACOS" else libm.asin(x)) * RAD
            if n == "ATAN": return libm.atan(x) * RAD
            if n == "SQRT":
                if not x >= 0.0: raise Fail(8)
                return libm.sqrt(x)
            if n == "EXP":
                v = libm.exp(x)
                if v == float("inf"): raise Fail(9)
                return v
            if n in ("LOG", "LN"):
                if x <= 0.0: raise Fail(8)
                v = libm.log10(x) if n == "LOG" else libm.log(x)
                if v == float("inf"): raise Fail(9)
                return v
            return libm.fabs(x)
        if n in CONSTANTS:
            return CONSTANTS[n]
        raise Fail(2 if self.end() else 3)

    def primary(self):
        c = self.peek()
        if c == "@":
            self.i += 1
            if self.end():
                raise Fail(2)
            return self.function()
        if c in (".", "-", "+") or (c.isascii() and c.isdigit()) and c:
            return self.number()
        if c and ((c.isascii() and c.isalpha()) or c == '"'):
            self.name()
            raise Fail(5)  # no column rules: every label is unknown
        if c == "(":
            self.i += 1
            if self.end():
                raise Fail(2)
            v = self.expr()
            self.expect(")")
            return v
        raise Fail(1)


def evaluate(rule):
    if rule == "" or rule == "=":
        return 6, 0.0
    if rule[0] != "=":
        return 1, 0.0
    p = Parser(rule)
    p.i = 1
    try:
        v = p.expr()
    except Fail as f:
        return f.code, 0.0
    while p.peek() == " ":
        p.i += 1
    if not p.end():
        return 1, 0.0
    return 0, v


def display(code, v):
    if code == 0:
        text = "%#.9g" % v
        if "nan" in text:
            return 10, ERR_TEXT[10]
        if "inf" in text:
            return 9, ERR_TEXT[9]
        return 0, text
    return code, ERR_TEXT[code]


OPS = ["|", "&", "==", "!=", "<", "<=", ">", ">=", "+", "-", "*", "/", "^"]


def rand_number(r):
    kind = r.random()
    if kind < 0.5:
        return str(r.randint(0, 99))
    if kind < 0.8:
        return "%d.%d" % (r.randint(0, 20), r.randint(0, 999))
    if kind < 0.9:
        return ".%d" % r.randint(1, 99)
    return "%de%d" % (r.randint(1, 9), r.randint(-5, 5))


def rand_expr(r, depth):
    if depth <= 0 or r.random() < 0.3:
        k = r.random()
        if k < 0.6:
            return rand_number(r)
        if k < 0.75:
            return "@" + r.choice(list(CONSTANTS))
        if k < 0.85:
            return "-" + rand_number(r)
        if k < 0.92:
            return r.choice(["E", "\"a b\"", "Energy_2"])
        return "@" + r.choice(["NOSUCH", "Bar2", "Foo"])
    k = r.random()
    if k < 0.55:
        return rand_expr(r, depth - 1) + r.choice(OPS) + rand_expr(r, depth - 1)
    if k < 0.7:
        return "(" + rand_expr(r, depth - 1) + ")"
    if k < 0.8:
        return "-" + "(" + rand_expr(r, depth - 1) + ")"
    name = r.choice(MATH)
    if r.random() < 0.3:
        name = name.lower()
    return "@" + name + "(" + rand_expr(r, depth - 1) + ")"


SAFE = "0123456789+-*/^()<>=!&|@. e\""


def mutate(r, s):
    k = r.random()
    if k < 0.35 and len(s) > 1:
        j = r.randrange(1, len(s))
        return s[:j]
    if k < 0.7 and len(s) > 1:
        j = r.randrange(1, len(s))
        return s[:j] + s[j + 1:]
    j = r.randrange(1, len(s) + 1)
    return s[:j] + r.choice(SAFE) + s[j:]


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 41
    r = random.Random(seed)
    here = os.path.dirname(os.path.abspath(__file__))
    out_path = os.path.join(here, "..", "..", "CLMacGUI", "sheet", "tests", "data", "reference_rules.txt")
    lines = []
    seen = set()
    while len(lines) < count:
        k = r.random()
        if k < 0.01:
            rule = r.choice(["", "=", "1+2", "= 1"])
        else:
            rule = "=" + rand_expr(r, r.randint(0, 4))
            if r.random() < 0.3:
                rule = mutate(r, rule)
            if r.random() < 0.05:
                rule += " " * r.randint(1, 3)
        if "\t" in rule or rule in seen:
            continue
        seen.add(rule)
        code, v = evaluate(rule)
        code, text = display(code, v)
        lines.append("%s\t%d\t%s" % (rule, code, text))
    with open(out_path + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(out_path + ".tmp", out_path)
    codes = {}
    for line in lines:
        c = int(line.split("\t")[1])
        codes[c] = codes.get(c, 0) + 1
    print("wrote", len(lines), "rules; codes", dict(sorted(codes.items())))


if __name__ == "__main__":
    main()

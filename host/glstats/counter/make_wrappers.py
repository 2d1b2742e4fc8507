#!/usr/bin/env python3
# Writes the GL call counter's wrappers (GLWrappers.inc) from the GL headers this machine
# compiles against: one exported function per GL entry point the headers declare, with the
# declared signature, that hands its arguments to the counter and then calls the driver's
# function. Also the table of function names (sorted, so an id is an index), the names of GL
# enum values for the call log, and for every glUniform*/glProgramUniform* of a known shape the
# hook that tells the counter which program, location and value bytes an upload sets.
#
#   make_wrappers.py OUT.inc HEADER...      (gl.h then glext.h: the first declaration wins)
import re
import sys

# Entry points written by hand in GLCallCounter.cpp (the frame markers arrive through them).
HAND_WRITTEN = {"glDebugMessageInsert"}

PROTOTYPE = re.compile(r"GLAPI\s+([^;]*?)\s*\b(?:GLAPIENTRY|APIENTRY)\s+(gl\w+)\s*\(([^;]*?)\)\s*;", re.S)
DEFINE = re.compile(r"^#define\s+(GL_\w+)\s+(0x[0-9A-Fa-f]+)\s*$", re.M)
# Values with several names where the first declared is not the one a reader expects.
PREFERRED = {0x8CA6: "GL_DRAW_FRAMEBUFFER_BINDING"}  # also GL_FRAMEBUFFER_BINDING
UNIFORM = re.compile(r"^gl(Program)?Uniform(?:Matrix(\d)(?:x(\d))?|(\d))(f|i|ui|d|i64|ui64)(v)?(ARB|EXT|NV)?$")
ELEMENT = {"f": "GLfloat", "i": "GLint", "ui": "GLuint", "d": "GLdouble", "i64": "GLint64", "ui64": "GLuint64"}
VENDOR = re.compile(r"_(ARB|EXT|KHR|OES|NV|NVX|AMD|ATI|APPLE|INTEL|MESA|SGI\w*|SUN\w*|IBM|HP|3DFX|OML|OVR|GREMEDY|S3|PGI|REND|WIN|INGR|MESAX|IMG|QCOM|ANGLE|ARM)$")


def strip_comments(text):
    return re.sub(r"/\*.*?\*/", " ", text, flags=re.S)


def split_params(text):
    text = " ".join(text.split())
    if text in ("", "void"):
        return []
    params = []
    for p in text.split(","):
        p = p.strip()
        m = re.match(r"^(.*?)\s*\b([A-Za-z_]\w*)\s*(\[\s*\d*\s*\])?$", p)
        if not m or not m.group(1).strip() or m.group(1).strip() in ("const",):
            raise SystemExit("make_wrappers.py: cannot read parameter '%s'" % p)
        ptype = m.group(1).strip()
        if m.group(3):  # an array parameter is a pointer
            ptype += " *"
        params.append((" ".join(ptype.replace("*", " * ").split()).replace(" *", "*").replace("* ", "*"), m.group(2)))
    return params


def tag(ctype, pname):
    t = ctype.replace(" ", "")
    if t == "GLenum":
        return "p" if pname == "mode" else "e"
    if t == "GLbitfield":
        return "b"
    if t == "GLboolean":
        return "o"
    if t in ("constGLchar*", "constGLcharARB*") and pname in ("name", "buf", "label", "message", "marker"):
        return "s"
    return "g"


def detail_index(params):
    # The argument that says which state a query asks for: its name goes into the breakdown.
    for wanted in ("pname", "cap", "name", "target"):
        for i, (ctype, pname) in enumerate(params):
            if pname == wanted and ctype.replace(" ", "") == "GLenum":
                return i
    return -1


def uniform_hook(name, ret, params):
    m = UNIFORM.match(name)
    if not m or ret != "void":
        return None
    program, cols, rows, comps, elem, vector = m.group(1), m.group(2), m.group(3), m.group(4), m.group(5), m.group(6)
    ctype = ELEMENT[elem]
    args = ", ".join("%s a%d" % (t, i) for i, (t, _) in enumerate(params))
    first = 1 if program else 0
    prog = "a0" if program else "CurrentProgram()"
    if cols:  # glUniformMatrixNxMTv(location, count, transpose, value)
        n = int(cols) * int(rows or cols)
        if len(params) != first + 4:
            return None
        body = ("UniformUpload(c, %s, a%d, a%d ? 1 : 0, a%d, a%d > 0 ? std::size_t(a%d) * %d * sizeof(%s) : 0);"
                % (prog, first, first + 2, first + 3, first + 1, first + 1, n, ctype))
    elif vector:  # glUniformNTv(location, count, value)
        if len(params) != first + 3:
            return None
        n = int(comps)
        body = ("UniformUpload(c, %s, a%d, 0, a%d, a%d > 0 ? std::size_t(a%d) * %d * sizeof(%s) : 0);"
                % (prog, first, first + 2, first + 1, first + 1, n, ctype))
    else:  # glUniformNT(location, v0, ...)
        n = int(comps)
        if len(params) != first + 1 + n:
            return None
        values = ", ".join("a%d" % (first + 1 + i) for i in range(n))
        body = ("const %s v[] = {%s};\n        UniformUpload(c, %s, a%d, 0, v, sizeof v);" % (ctype, values, prog, first))
    return ("template <>\nstruct Hook<kFn_%s> {\n    static void Before(Call& c, %s) {\n        %s\n    }\n};\n"
            % (name, args, body))


def main():
    out_path, headers = sys.argv[1], sys.argv[2:]
    functions = {}
    enums = {}
    for path in headers:
        with open(path, encoding="utf-8") as f:
            text = strip_comments(f.read())
        for ret, name, params in PROTOTYPE.findall(text):
            if name in functions:
                continue
            ret = " ".join(ret.replace("*", " * ").split()).replace(" *", "*").replace("* ", "*")
            functions[name] = (ret, split_params(params))
        for name, value in DEFINE.findall(text):
            v = int(value, 16)
            if v > 0xFFFFFFFF:
                continue
            # One name per value: a core name before a vendor's, then the first declared.
            old = enums.get(v)
            if old is None or (VENDOR.search(old) and not VENDOR.search(name)):
                enums[v] = name
    enums.update(PREFERRED)
    names = sorted(functions)
    o = []
    o.append("// Generated by make_wrappers.py from %s. Do not edit.\n" % ", ".join(headers))
    o.append("#ifndef ZEL_GL_WRAPPERS_PART\n#error include with ZEL_GL_WRAPPERS_PART 0 (declarations), 1 (ids), 2 (hooks) or 3 (wrappers)\n#endif\n")
    o.append("#if ZEL_GL_WRAPPERS_PART == 0\n")
    o.append("extern \"C\" {\n")
    for n in names:
        ret, params = functions[n]
        decl = ", ".join("%s a%d" % (t, i) for i, (t, _) in enumerate(params))
        o.append("ZEL_GL_EXPORT %s APIENTRY %s(%s);\n" % (ret, n, decl))
    o.append("}  // extern \"C\"\n")
    o.append("#elif ZEL_GL_WRAPPERS_PART == 1\n")
    o.append("enum FnId : int {\n")
    for n in names:
        o.append("    kFn_%s,\n" % n)
    o.append("    kFunctionCount\n};\n")
    o.append("struct FunctionInfo {\n    const char* name;\n    int detail;  // the argument naming what a query asks for, -1 none\n};\n")
    o.append("constexpr FunctionInfo kFunctions[kFunctionCount] = {\n")
    for n in names:
        o.append("    {\"%s\", %d},\n" % (n, detail_index(functions[n][1])))
    o.append("};\n")
    o.append("struct EnumName {\n    unsigned value;\n    const char* name;\n};\n")
    o.append("constexpr EnumName kEnumNames[] = {\n")
    for v in sorted(enums):
        o.append("    {0x%X, \"%s\"},\n" % (v, enums[v]))
    o.append("};\n")
    o.append("#elif ZEL_GL_WRAPPERS_PART == 2\n")
    for n in names:
        ret, params = functions[n]
        hook = uniform_hook(n, ret, params)
        if hook:
            o.append(hook)
    o.append("#elif ZEL_GL_WRAPPERS_PART == 3\n")
    o.append("extern \"C\" {\n")
    for n in names:
        ret, params = functions[n]
        decl = ", ".join("%s a%d" % (t, i) for i, (t, _) in enumerate(params))
        if n in HAND_WRITTEN:
            continue
        args = "".join(", a%d" % i for i in range(len(params)))
        tags = ("v" if ret == "void" else tag(ret, "")) + "".join(tag(t, p) for t, p in params)
        o.append("ZEL_GL_EXPORT %s APIENTRY %s(%s) {\n    return Forward<kFn_%s, %s>(\"%s\"%s);\n}\n"
                 % (ret, n, decl, n, ret, tags, args))
    o.append("}  // extern \"C\"\n")
    o.append("const void* const kWrappers[kFunctionCount] = {\n")
    for n in names:
        o.append("    reinterpret_cast<const void*>(&%s),\n" % n)
    o.append("};\n#endif\n")
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("".join(o))
    print("make_wrappers.py: %d GL functions, %d enum names" % (len(names), len(enums)))


if __name__ == "__main__":
    main()

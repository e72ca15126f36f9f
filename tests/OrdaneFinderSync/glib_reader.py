"""Reads the installed integration files the way the file managers' own libraries do.

Usage:
  glib_reader.py python MODULE           the module compiled, and its HOST evaluated
  glib_reader.py exec FILE GROUP KEY SELECTION...
      the key read by GLib's key-file parser ("Conditions" as a list, taking its
      "exec " element), its field codes replaced by the quoted selection, then split
      by GLib's g_shell_parse_argv
Prints one JSON object on standard output.
"""

import ast
import json
import os
import sys

from gi.repository import GLib


def module_host(path):
    with open(path, "rb") as source:
        text = source.read()
    code = compile(text, path, "exec")
    del code
    for node in ast.walk(ast.parse(text)):
        if isinstance(node, ast.Assign) and getattr(node.targets[0], "id", "") == "HOST":
            call = node.value
            parts = [ast.literal_eval(argument) for argument in call.args]
            return {"host": os.path.join(*parts)}
    return {"host": None}


def expand(command, selection):
    quoted = " ".join(GLib.shell_quote(item) for item in selection)
    out = []
    i = 0
    while i < len(command):
        if command[i] == "%" and i + 1 < len(command):
            code = command[i + 1]
            if code == "%":
                out.append("%")
            elif code in "FU":
                out.append(quoted)
            elif code in "fu":
                out.append(GLib.shell_quote(selection[0]))
            i += 2
            continue
        out.append(command[i])
        i += 1
    return "".join(out)


def exec_argv(path, group, key, selection):
    keyfile = GLib.KeyFile()
    keyfile.load_from_file(path, GLib.KeyFileFlags.NONE)
    if key == "Conditions":
        conditions = keyfile.get_string_list(group, key)
        command = next(item[len("exec "):] for item in conditions if item.startswith("exec "))
    else:
        command = keyfile.get_string(group, key)
    ok, argv = GLib.shell_parse_argv(expand(command, selection))
    return {"argv": argv if ok else None}


def main():
    if sys.argv[1] == "python":
        result = module_host(sys.argv[2])
    else:
        result = exec_argv(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
    print(json.dumps(result))


if __name__ == "__main__":
    main()

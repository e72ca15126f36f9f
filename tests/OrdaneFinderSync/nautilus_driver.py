"""Drives the installed Nautilus module without Nautilus: stand-in file items go in,
the menu items that come out are described as JSON on standard output and activated.

Usage: nautilus_driver.py MODULE_PATH MODE PATH...
MODE: "items" (get_file_items), "background" (get_background_items of the first path),
"remote" (one item that is no local file), "latin1" (a file named "caf\xe9.zip" in bytes
that are not UTF-8, made in the folder PATH).
"""

import importlib.util
import json
import os
import sys
import time

import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import Gio  # noqa: E402


class StandInFile:
    """The part of Nautilus.FileInfo the module uses."""

    def __init__(self, location):
        self._location = location

    def get_location(self):
        return self._location


def main():
    module_path, mode, *paths = sys.argv[1:]
    spec = importlib.util.spec_from_file_location("ordane_finder_sync", module_path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    provider = module.OrdaneFinderSyncMenuProvider()

    started = time.monotonic()
    if mode == "background":
        items = provider.get_background_items(StandInFile(Gio.File.new_for_path(paths[0])))
    elif mode == "latin1":
        name = os.fsencode(paths[0]) + b"/caf\xe9.zip"
        open(name, "wb").close()
        items = provider.get_file_items([StandInFile(Gio.File.new_for_path(os.fsdecode(name)))])
    elif mode == "remote":
        items = provider.get_file_items([StandInFile(Gio.File.new_for_uri("sftp://host/a.zip"))])
    else:
        items = provider.get_file_items([StandInFile(Gio.File.new_for_path(p)) for p in paths])
    elapsed = time.monotonic() - started

    described = [
        {"name": item.props.name, "label": item.props.label, "icon": item.props.icon} for item in items
    ]
    for item in items:
        item.activate()
    print(json.dumps({"items": described, "seconds": elapsed}))


main()

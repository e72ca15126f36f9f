"""Kelvra's commands in the Nautilus context menu.

The menu comes from the extension's host, which knows the rules and the texts; this
module only asks it and starts the chosen action. Only local items are passed on.
"""

import os
import subprocess

import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import GObject, Nautilus  # noqa: E402

# The extension folder is filled in, as a string literal, when the registry tool installs
# this module.
HOST = os.path.join(@EXTENSION_PATH_PYTHON@, "OrdaneFinderSync")
# Nautilus waits for the menu: a host that hangs must not hang the file manager.
MENU_TIMEOUT_SECONDS = 2
KIND_ITEMS = 0
KIND_CONTAINER = 1


def _local_paths(files):
    """The paths of the items, or None when any of them is not a local file."""
    paths = []
    for item in files:
        location = item.get_location()
        path = location.get_path() if location is not None else None
        if not path:
            return None
        paths.append(path)
    return paths


def _menu_lines(kind, paths):
    command = [HOST, "menu", "--kind", str(kind), "--", *paths]
    try:
        result = subprocess.run(
            command,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            timeout=MENU_TIMEOUT_SECONDS,
            check=False,
        )
    except (OSError, subprocess.SubprocessError):
        return []
    if result.returncode != 0:
        return []
    lines = result.stdout.decode("utf-8", "replace").splitlines()
    # The first line is the menu's title; each later one is "action<TAB>title<TAB>icon".
    return [line.split("\t") for line in lines[1:] if line.count("\t") == 2]


def _start_action(_item, action, paths):
    # Detached in a session of its own: the hand-over may wait for Kelvra to start.
    try:
        subprocess.Popen(
            [HOST, action, "--", *paths],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            start_new_session=True,
        )
    except OSError:
        pass


def _items(kind, files):
    paths = _local_paths(files)
    if not paths:
        return []
    items = []
    for action, title, icon in _menu_lines(kind, paths):
        item = Nautilus.MenuItem(
            name="OrdaneFinderSync::" + action,
            label=title,
            icon=icon or None,
        )
        item.connect("activate", _start_action, action, paths)
        items.append(item)
    return items


class OrdaneFinderSyncMenuProvider(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, files):
        return _items(KIND_ITEMS, files)

    def get_background_items(self, current_folder):
        return _items(KIND_CONTAINER, [current_folder])

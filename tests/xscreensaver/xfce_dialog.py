#!/usr/bin/python3
"""One sitting at xfce4-screensaver's settings dialog for a screensaver, as a user has it: the dialog's own program
(xfce4-screensaver-configure.py, loaded as a module so that its own window, widgets and handlers run) opens the
screensaver's settings, stays open long enough for its widgets to settle, says what each control shows, takes a
screenshot when asked, changes the controls given in order as a user would, and is closed.

    xfce_dialog.py NAME [--shot FILE.png] [ID=VALUE ...]

A slider takes a number, the drop-down an option's id, the file chooser a path, a checkbox true or false. Each
control is reported on a line 'control ID TYPE LABEL: SHOWN', a slider's range and a drop-down's options after it.
"""
import importlib.machinery
import importlib.util
import subprocess
import sys
import time

CONFIGURE = "/usr/bin/xfce4-screensaver-configure.py"


def load_dialog():
    loader = importlib.machinery.SourceFileLoader("xfce4_screensaver_configure", CONFIGURE)
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def pump(gtk, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while gtk.events_pending():
            gtk.main_iteration_do(False)
        time.sleep(0.02)


def shown(widget, kind):
    if kind == "slider":
        adjustment = widget.get_adjustment()
        return "%g (%g to %g)" % (widget.get_value(), adjustment.get_lower(), adjustment.get_upper())
    if kind == "select":
        rows = ["%s=%s" % (row[1], row[0]) for row in widget.get_model()]
        return "%s [%s]" % (widget.get_active_id() or "", ", ".join(rows))
    if kind == "file":
        return "%s (%s)" % (widget.get_filename() or "", widget.get_action().value_nick)
    if kind == "checkbox":
        return str(widget.get_active()).lower()
    return "?"


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    name, shot, changes = args[0], None, []
    rest = args[1:]
    while rest:
        if rest[0] == "--shot" and len(rest) > 1:
            shot, rest = rest[1], rest[2:]
        else:
            changes.append(rest[0].split("=", 1))
            rest = rest[1:]

    dialog = load_dialog()
    from gi.repository import Gtk, Xfconf

    if not Xfconf.init():
        print("FAIL: xfconf cannot be reached")
        return 1
    found = dialog.get_filename(name)
    if found is None or not found.endswith(".xml"):
        print("FAIL: the dialog finds no settings description for %s (%s)" % (name, found))
        return 1
    settings = dialog.XmlScreensaverSettings(name)
    if not settings.load_from_file(found):
        print("FAIL: the dialog cannot read %s" % found)
        return 1
    window = dialog.ConfigurationWindow(settings.to_dict())
    window.show_all()
    # The file chooser settles a moment after it is shown, and writes then.
    pump(Gtk, 2.0)

    labels = {}
    for child in window.grid.get_children():
        if isinstance(child, Gtk.Label) and window.grid.child_get_property(child, "left-attach") == 0:
            labels[window.grid.child_get_property(child, "top-attach")] = child.get_text()
    for key, (widget, kind) in window.widgets.items():
        row = window.grid.child_get_property(widget, "top-attach")
        print("control %s %s %s: %s" % (key, kind, labels.get(row, "?"), shown(widget, kind)))
    sys.stdout.flush()
    if shot:
        subprocess.run(["import", "-window", "root", shot], check=False)

    for key, value in changes:
        if key not in window.widgets:
            print("FAIL: the dialog has no control %s" % key)
            return 1
        widget, kind = window.widgets[key]
        if kind == "slider":
            widget.set_value(float(value))
        elif kind == "select":
            widget.set_active_id(value)
        elif kind == "file":
            widget.set_filename(value)
        elif kind == "checkbox":
            widget.set_active(value == "true")
        pump(Gtk, 0.5)
    window.destroy()
    pump(Gtk, 0.5)

    return 0


if __name__ == "__main__":
    sys.exit(main())

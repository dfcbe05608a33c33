#!/usr/bin/python3
"""Drives the main window through the accessibility bus as a screen reader user would: finds each
toolbar button by its accessible name, presses it through AT-SPI and waits for its effect.

usage: drive_toolbar.py ZEMLO CLIP
Runs inside its own D-Bus session and X display (see run_toolbar_test.sh). Exit 0 on success,
1 on a failed check, 77 when AT-SPI cannot be reached from Python.
"""
import os
import signal
import warnings
import subprocess
import sys
import time

try:
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, Gio, GLib
except (ImportError, ValueError) as e:
    print(f"SKIP: the AT-SPI Python bindings are missing ({e}); install gir1.2-atspi-2.0 python3-gi")
    sys.exit(77)

warnings.filterwarnings("ignore", category=DeprecationWarning)
zemlo, clip = sys.argv[1], sys.argv[2]
failures = []


def log(text):
    print(time.strftime("%H:%M:%S"), text, flush=True)


def check(ok, what):
    log(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
    return ok


def wait_for(predicate, seconds, step=0.2):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            value = predicate()
        except gi.repository.GLib.Error:
            value = None
        if value:
            return value
        time.sleep(step)
    return None


def descendants(node, depth=0, limit=40):
    """Every accessible under node, depth first; a node that has gone is skipped."""
    if node is None or depth > limit:
        return
    try:
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        if child is None:
            continue
        yield child
        yield from descendants(child, depth + 1, limit)


def name_of(node):
    try:
        return node.get_name() or ""
    except gi.repository.GLib.Error:
        return ""


def has_state(node, state):
    try:
        return node.get_state_set().contains(state)
    except gi.repository.GLib.Error:
        return False


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except gi.repository.GLib.Error:
            pass
    return None


def find(root, name, roles=None, showing=True):
    # Without a main loop here the library's cache never hears of windows that came or went.
    try:
        root.clear_cache()
    except (AttributeError, gi.repository.GLib.Error):
        pass
    for node in descendants(root):
        if name_of(node) != name:
            continue
        if roles and node.get_role_name() not in roles:
            continue
        if showing and not has_state(node, Atspi.StateType.SHOWING):
            continue
        return node
    return None


BUTTON_ROLES = ("push button", "toggle button", "button")


_bus = None


def accessibility_bus():
    global _bus
    if _bus is None:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                  GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 5000, None)
        _bus = Gio.DBusConnection.new_for_address_sync(
            reply.unpack()[0],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    return _bus


def press(node, prefer=("Press", "press", "ShowMenu", "click")):
    """Asks for the node's press action and returns its name, or None. The request expects no
    reply: a press that opens a modal dialog answers only once the dialog has closed."""
    if node is None:
        return None
    action = node.get_action_iface()
    if action is None:
        return None
    names = [action.get_action_name(i) for i in range(action.get_n_actions())]
    chosen = next((n for n in prefer if n in names), names[0] if names else None)
    if chosen is None:
        return None
    message = Gio.DBusMessage.new_method_call(node.app.bus_name, node.path, "org.a11y.atspi.Action", "DoAction")
    message.set_body(GLib.Variant("(i)", (names.index(chosen),)))
    message.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
    bus = accessibility_bus()
    bus.send_message(message, Gio.DBusSendMessageFlags.NONE)
    bus.flush_sync(None)
    return chosen


def button(app, name, seconds=10):
    return wait_for(lambda: find(app, name, BUTTON_ROLES), seconds)


def main():
    Atspi.set_timeout(8000, 15000)
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", QT_QPA_PLATFORM="xcb",
               SDL_AUDIODRIVER="dummy")
    program = subprocess.Popen([zemlo, clip], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        app = wait_for(lambda: application(program.pid), 40, 0.5)
        if not check(app is not None, "the window appears on the accessibility bus"):
            return
        if not check(wait_for(lambda: find(app, "Zemlo", None, showing=False), 20) is not None,
                     "the main window is found by its title"):
            for i in range(app.get_child_count()):
                top = app.get_child_at_index(i)
                log(f"  top level: {top.get_role_name()} {name_of(top)!r}")
            return

        # The file given on the command line lands in the list; its row reads file, state, progress.
        start = button(app, "开始", 20)
        if not check(start is not None, "toolbar button 开始 found by name"):
            return
        check(wait_for(lambda: has_state(start, Atspi.StateType.SENSITIVE), 30), "开始 is enabled once the file is listed")
        row = wait_for(lambda: next((n for n in descendants(app) if name_of(n).startswith("clip.mp4，")), None), 10)
        check(row is not None and "进度" in name_of(row), f"the row reads file, state, progress: {name_of(row) if row else None!r}")

        for name in ("添加", "开始", "停止", "暂停", "选项"):
            node = button(app, name)
            if check(node is not None, f"toolbar button {name} found by name"):
                check(bool(node.get_description()), f"{name} has a description: {node.get_description()!r}")

        # 选项 opens the options dialog; its 取消 closes it.
        press(button(app, "选项"))
        dialog = wait_for(lambda: find(app, "选项", ("dialog", "frame", "window")), 10)
        if check(dialog is not None, "选项 opens the options dialog"):
            cancel = wait_for(lambda: find(dialog, "取消", BUTTON_ROLES), 5)
            if check(cancel is not None, "the options dialog has 取消"):
                press(cancel)
                check(wait_for(lambda: find(app, "选项", ("dialog",)) is None, 10), "取消 closes the options dialog")

        # 添加 offers its drop-down to a screen reader. (Its popup does not reach this bus under
        # Xvfb, so the add itself goes through the 文件 menu's item of the same command.)
        add = button(app, "添加")
        if check(add is not None and has_state(add, Atspi.StateType.SENSITIVE), "添加 is enabled"):
            action = add.get_action_iface()
            names = [action.get_action_name(i) for i in range(action.get_n_actions())] if action else []
            check("ShowMenu" in names and "Press" in names, f"添加 can be pressed and opens its menu: {names}")
        item = wait_for(lambda: find(app, "添加一个文件", ("menu item",), showing=False), 10)
        if check(item is not None, "the 文件 menu holds 添加一个文件"):
            press(item)
            files = wait_for(lambda: find(app, "打开文件", ("dialog", "frame", "window")), 10)
            if check(files is not None, "添加一个文件 opens the file dialog"):
                cancel = wait_for(lambda: find(files, "取消", BUTTON_ROLES), 5)
                if check(cancel is not None, "the file dialog's button reads 取消"):
                    press(cancel)
                    check(wait_for(lambda: find(app, "打开文件", ("dialog", "frame", "window")) is None, 10),
                          "取消 closes the file dialog")

        # 开始, 暂停, 继续, 停止: each switches the commands as a batch goes.
        press(button(app, "开始"))
        stop = button(app, "停止")
        check(stop is not None and wait_for(lambda: has_state(stop, Atspi.StateType.SENSITIVE), 15),
              "开始 starts the batch: 停止 is enabled")
        pause = button(app, "暂停")
        if check(pause is not None and wait_for(lambda: has_state(pause, Atspi.StateType.SENSITIVE), 10),
                 "暂停 is enabled while converting"):
            press(pause)
            resume = wait_for(lambda: find(app, "继续", BUTTON_ROLES), 10)
            if check(resume is not None, "暂停 pauses: 继续 takes its place"):
                press(resume)
                check(wait_for(lambda: find(app, "暂停", BUTTON_ROLES), 10) is not None, "继续 resumes: 暂停 is back")
        stop = button(app, "停止")
        if stop is not None and has_state(stop, Atspi.StateType.SENSITIVE):
            press(stop)
        start = button(app, "开始")
        check(start is not None and wait_for(lambda: has_state(start, Atspi.StateType.SENSITIVE), 15),
              "停止 ends the batch: 开始 is enabled again")
        stop = button(app, "停止")
        check(stop is not None and wait_for(lambda: not has_state(stop, Atspi.StateType.SENSITIVE), 10),
              "停止 is disabled once stopped")
        remove = button(app, "删除")
        check(remove is not None and has_state(remove, Atspi.StateType.SENSITIVE),
              "删除 can take out the stopped row")
    finally:
        program.send_signal(signal.SIGTERM)
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
        errors = program.stderr.read().decode(errors="replace").strip()
        if errors:
            log("zemlo said: " + errors[-2000:])


main()
if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
print("all checks passed")

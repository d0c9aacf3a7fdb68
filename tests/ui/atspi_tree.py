#!/usr/bin/python3
"""Prints what a screen reader sees of one running program, read through
AT-SPI: atspi_tree.py PID [SECONDS]. The output is JSON: a list of the
program's windows, each node {"role", "name", "labelled_by", "children"}.
Waits up to SECONDS (default 30) for the program to appear on the
accessibility bus; exits 2 when it does not."""
import json
import sys
import time

import pyatspi

MAX_NODES = 3000


def node(accessible, budget):
    budget[0] -= 1
    labelled_by = []
    try:
        for relation in accessible.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                for i in range(relation.getNTargets()):
                    labelled_by.append(relation.getTarget(i).name)
    except Exception:  # a widget without relations
        pass
    children = []
    for i in range(accessible.childCount):
        if budget[0] <= 0:
            break
        child = accessible.getChildAtIndex(i)
        if child is not None:
            children.append(node(child, budget))
    return {
        "role": accessible.getRoleName(),
        "name": accessible.name,
        "labelled_by": labelled_by,
        "children": children,
    }


def find_program(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away meanwhile
            continue
    return None


def main():
    pid = int(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    deadline = time.monotonic() + seconds
    app = find_program(pid)
    while app is None or app.childCount == 0:
        if time.monotonic() > deadline:
            print("program %d not seen on the accessibility bus" % pid, file=sys.stderr)
            sys.exit(2)
        time.sleep(0.2)
        app = find_program(pid)
    json.dump(node(app, [MAX_NODES]), sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()

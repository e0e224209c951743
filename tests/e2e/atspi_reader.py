"""A screen reader's view of the private accessibility bus, through pyatspi (run with Debian's
/usr/bin/python3, in the test's private environment, AT_SPI_BUS_ADDRESS set to the private
accessibility bus).

    atspi_reader.py listen   one JSON line per event a screen reader hears of a name change or
                             of something being shown: [type, role, name, detail1]; until ended
    atspi_reader.py tree     one JSON line per accessible object of every application:
                             [depth, role, name, showing]; then it ends
"""

import json
import sys

import pyatspi


def say(*fields):
    print(json.dumps(fields, ensure_ascii=False), flush=True)


def listen():
    def heard(event):
        try:
            say(event.type, event.source.getRoleName(), event.source.name, event.detail1)
        except Exception as error:  # an object gone meanwhile: say so, go on
            say(event.type, "?", repr(error), event.detail1)

    pyatspi.Registry.registerEventListener(
        heard, "object:state-changed:showing", "object:property-change:accessible-name")
    print("listening", flush=True)
    pyatspi.Registry.start()


def tree():
    def walk(node, depth):
        if node is None or depth > 12:
            return
        try:
            showing = node.getState().contains(pyatspi.STATE_SHOWING)
            say(depth, node.getRoleName(), node.name, showing)
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception as error:
            say(depth, "?", repr(error), False)
            return
        for child in children:
            walk(child, depth + 1)

    walk(pyatspi.Registry.getDesktop(0), 0)


if __name__ == "__main__":
    {"listen": listen, "tree": tree}[sys.argv[1]]()

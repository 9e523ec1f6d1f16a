#!/usr/bin/python3
"""Checks the event stream of one run without a window (tevro-corvane
--progress=json): every line of EVENTS is one JSON object of valid UTF-8
that the schema accepts (Debian's python3-jsonschema); the stream is
run-start ... result with one result (a refusal before the run began gives
the result alone); and none of the secrets (one per line of SECRETS, if
given) stands in it, neither in its bytes nor in any text once its JSON
escapes are read.

Usage: check_events.py SCHEMA EVENTS [SECRETS]

Prints one line per event, its kind and the fields a test compares:
  run-start MODE | check CHECK PASSED REASON | state REASON UNCHANGED |
  step-end STEP OUTCOME DETAIL | failed-command STEP | note STEP |
  result VERDICT EXIT_STATUS CHANGED | the bare kind for the others.
Exit status 0 when everything holds, 1 with the faults on standard error.
"""
import json
import sys

import jsonschema


def strings(value):
    """Every string inside a decoded JSON value, keys included."""
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for key, item in value.items():
            yield key
            yield from strings(item)
    elif isinstance(value, list):
        for item in value:
            yield from strings(item)


def summary(event):
    kind = event["event"]
    fields = {
        "run-start": ["mode"],
        "check": ["check", "passed", "reason"],
        "state": ["reason", "unchanged"],
        "step-end": ["step", "outcome", "detail"],
        "failed-command": ["step"],
        "note": ["step"],
        "result": ["verdict", "exit_status", "changed"],
    }.get(kind, [])
    words = [kind]
    for field in fields:
        value = event[field]
        words.append(json.dumps(value) if isinstance(value, bool) else str(value))
    return " ".join(w for w in words if w != "")


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)
    secrets = []
    if len(sys.argv) == 4:
        with open(sys.argv[3], encoding="utf-8") as secrets_file:
            secrets = [line for line in secrets_file.read().splitlines() if line]
    faults = []
    events = []
    with open(sys.argv[2], "rb") as stream:
        raw = stream.read()
    for secret in secrets:
        if secret.encode() in raw:
            faults.append("a secret stands in the stream as it is")
    for number, line in enumerate(raw.split(b"\n"), 1):
        if not line and number == len(raw.split(b"\n")):
            break  # the final line feed
        try:
            event = json.loads(line.decode("utf-8", errors="strict"))
        except (UnicodeDecodeError, json.JSONDecodeError) as error:
            faults.append("line %d is no JSON object of valid UTF-8: %s" % (number, error))
            continue
        for error in validator.iter_errors(event):
            faults.append("line %d: %s (at %s)" % (number, error.message, "/".join(map(str, error.path))))
        for text in strings(event):
            for secret in secrets:
                if secret in text:
                    faults.append("line %d holds a secret" % number)
        events.append(event)
    kinds = [event.get("event") for event in events if isinstance(event, dict)]
    # A refusal before the run began (a faulty answers file) is the result alone.
    if kinds.count("result") != 1 or kinds[-1] != "result" or (len(kinds) > 1 and kinds[0] != "run-start"):
        faults.append("the stream must be run-start ... result, or the result alone: %s" % kinds)
    for event in events:
        if isinstance(event, dict) and "event" in event:
            try:
                print(summary(event))
            except KeyError:
                pass
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

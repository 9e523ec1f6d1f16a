#!/usr/bin/python3
# The unattended run of tevro-Corvane on one host: tevro-corvane --answers
# (or --check) with the answers file and --progress=json, whose events (one
# JSON object per line) become the module's structured result. The passwords
# travel as module arguments (inside the module's payload, never on a command
# line: Ansible's own environment keyword would put them on the remote
# shell's command line) and reach the program through its environment.

DOCUMENTATION = r"""
module: tevro_corvane
short_description: Runs tevro-corvane --answers (or --check) on the host
description:
  - Runs the installation without a window with --progress=json and returns its checks, steps, failed output,
    log paths and verdict. A host that installed the same answers and package before changes nothing
    (tevro-corvane's own record, changed=false).
  - In check mode (or with check_only) it runs --check, which changes nothing and says whether an installation
    would change anything.
options:
  program:
    description: The tevro-corvane program on the host.
    type: path
    required: true
  answers_file:
    description: The answers file on the host.
    type: path
    required: true
  answers:
    description: The text of the answers file. When given, it is written to answers_file (root's, mode 0600)
      before the run; in check mode only to a private copy that is removed again.
    type: str
  check_only:
    description: Run --check (the checks, change nothing) instead of --answers.
    type: bool
    default: false
  force:
    description: Install even when the host's record says the same is installed (--force).
    type: bool
    default: false
  install_anyway:
    description: Install even when a check before the installation failed (--install-anyway).
    type: bool
    default: false
  admin_password:
    description: The admin user's password (TEVRO_ADMIN_PASSWORD of the run).
    type: str
  ucs_password:
    description: The UCS administrator's password (TEVRO_UCS_PASSWORD of the run).
    type: str
  elevation_password:
    description: The sudo or root password (TEVRO_PASSWORD); not needed when the task runs as root.
    type: str
  allow_default_admin_password:
    description: Let the run create the admin user with the build's default admin password
      (--allow-default-admin-password). Without it, a run whose admin user would get that password is
      refused (exit status 2) with the program's message.
    type: bool
    default: false
  wgetrc:
    description: A wget configuration for the run (WGETRC), for example naming a certificate authority of
      your own for the package server.
    type: path
notes:
  - The task does not fail by itself when the run failed; run_failed says so, and the role fails such a host
    after its summary of every host.
"""

RETURN = r"""
rc: {description: exit status of tevro-corvane (see tevro-corvane --help), type: int}
verdict: {description: "the result event's verdict: installed, unchanged, failed, checked, check-failed, refused,
  preflight-failed, authentication-failed, unsupported-distribution, another-run, interrupted", type: str}
run_failed: {description: the run did not end as it should (exit status other than 0), type: bool}
summary: {description: one line for the play's summary, naming the failed step or check, type: str}
failed_step: {description: "the first failed step (setup-script, ...) or check (check package-server, ...);
  null when none failed", type: str}
checks: {description: "each check before the installation: check, passed, reason, text", type: list}
steps: {description: "each step as it ended: step, outcome, seconds, detail, notes", type: list}
failed_steps: {description: "the failed steps with their failed command and its last lines", type: list}
log_paths: {description: "script_log and program_log of the run", type: dict}
state: {description: "whether the host's record says the same is installed: reason, text, unchanged", type: dict}
events: {description: every event of the run, type: list}
stderr_lines: {description: the program's messages, type: list}
"""

import json
import os
import tempfile

from ansible.module_utils.basic import AnsibleModule

VARIABLES = {
    "admin_password": "TEVRO_ADMIN_PASSWORD",
    "ucs_password": "TEVRO_UCS_PASSWORD",
    "elevation_password": "TEVRO_PASSWORD",
}


def write_private(path, text):
    """Replaces path by a file of root's with mode 0600 holding text."""
    directory = os.path.dirname(os.path.abspath(path))
    descriptor, fresh = tempfile.mkstemp(dir=directory, prefix=".tevro-answers.")
    try:
        with os.fdopen(descriptor, "w", encoding="utf-8") as stream:
            stream.write(text)
        os.chmod(fresh, 0o600)
        os.replace(fresh, path)
    except BaseException:
        if os.path.lexists(fresh):
            os.unlink(fresh)
        raise


def read_events(out):
    events = []
    for line in out.splitlines():
        line = line.strip()
        if not line:
            continue
        try:
            event = json.loads(line)
        except ValueError:
            continue
        if isinstance(event, dict) and "event" in event:
            events.append(event)
    return events


def summarize(mode, result, checks, failed_steps, state):
    """One line: what happened on the host, naming what failed."""
    verdict = result.get("verdict")
    status = result.get("exit_status")
    failed_checks = [c for c in checks if not c.get("passed")]
    if verdict == "installed":
        return "installed %s (%s)" % (result.get("product"), result.get("package")), None
    if verdict == "unchanged":
        return "unchanged: %s" % result.get("message"), None
    if verdict == "checked":
        if state and state.get("unchanged"):
            return "every check passed; an installation would change nothing", None
        return "every check passed; an installation would run: %s" % (state or {}).get("text", "?"), None
    if verdict in ("check-failed", "preflight-failed") and failed_checks:
        first = failed_checks[0]
        return ("failed at the check %s before the installation (exit status %s, nothing changed): %s"
                % (first.get("check"), status, first.get("text")), "check " + str(first.get("check")))
    if verdict == "failed" and failed_steps:
        first = failed_steps[0]
        lines = first.get("lines") or []
        last = (" (%s)" % lines[-1]) if lines else ""
        detail = (" of %s" % first["detail"]) if first.get("detail") else ""
        more = "" if len(failed_steps) == 1 else " and %d more failed steps" % (len(failed_steps) - 1)
        return ("failed at the step %s%s (exit status %s)%s%s"
                % (first.get("step"), detail, status, last, more), first.get("step"))
    if verdict == "unsupported-distribution":
        return "the distribution is not supported (exit status %s, nothing changed)" % status, "check distribution"
    return "%s (exit status %s): %s" % (verdict, status, result.get("message", "")), None


def main():
    module = AnsibleModule(
        argument_spec=dict(
            program=dict(type="path", required=True),
            answers_file=dict(type="path", required=True),
            answers=dict(type="str"),
            check_only=dict(type="bool", default=False),
            force=dict(type="bool", default=False),
            install_anyway=dict(type="bool", default=False),
            admin_password=dict(type="str", no_log=True),
            ucs_password=dict(type="str", no_log=True),
            elevation_password=dict(type="str", no_log=True),
            # A switch, not a secret: its name only holds the word "password".
            allow_default_admin_password=dict(type="bool", default=False, no_log=False),
            wgetrc=dict(type="path"),
        ),
        supports_check_mode=True,
    )
    check = module.params["check_only"] or module.check_mode
    program = module.params["program"]
    answers_file = module.params["answers_file"]
    answers = module.params["answers"]
    if check and not os.path.exists(program):
        # Check mode copies nothing: the program is not on the host yet.
        module.exit_json(changed=True, rc=None, verdict="checked", run_failed=False, failed_step=None,
                         summary="tevro-corvane is not on the host yet (%s): it would be installed and run" % program,
                         msg="tevro-corvane is not on the host yet (%s)" % program,
                         checks=[], steps=[], failed_steps=[], log_paths={}, state={}, events=[], stderr_lines=[])

    # Only the passwords given here reach the run, none of the host's own
    # environment.
    environment = {}
    for parameter, variable in VARIABLES.items():
        if module.params[parameter] is None:
            os.environ.pop(variable, None)
        else:
            environment[variable] = module.params[parameter]
    if module.params["wgetrc"]:
        environment["WGETRC"] = module.params["wgetrc"]

    private = None
    if answers is not None and check:
        private = tempfile.mkdtemp(prefix="tevro-check.")
        answers_file = os.path.join(private, "tevro-answers.conf")
        write_private(answers_file, answers)
    elif answers is not None:
        try:
            with open(answers_file, encoding="utf-8") as stream:
                same = stream.read() == answers
        except OSError:
            same = False
        if not same:
            write_private(answers_file, answers)

    command = [program, "--check" if check else "--answers", answers_file, "--progress=json"]
    if module.params["allow_default_admin_password"]:
        command.append("--allow-default-admin-password")
    if not check and module.params["force"]:
        command.append("--force")
    if not check and module.params["install_anyway"]:
        command.append("--install-anyway")
    try:
        rc, out, err = module.run_command(command, environ_update=environment)
    finally:
        if private is not None:
            os.unlink(answers_file)
            os.rmdir(private)

    events = read_events(out)
    results = [e for e in events if e["event"] == "result"]
    checks = [dict((k, e.get(k)) for k in ("check", "passed", "reason", "text")) for e in events
              if e["event"] == "check"]
    steps = [dict((k, e.get(k)) for k in ("step", "outcome", "seconds", "detail", "notes")) for e in events
             if e["event"] == "step-end"]
    states = [e for e in events if e["event"] == "state"]
    state = dict((k, states[-1].get(k)) for k in ("reason", "text", "unchanged", "state_file")) if states else {}
    if not results:
        # No events: an older program, or one that could not start.
        module.exit_json(changed=False, rc=rc, verdict="failed", run_failed=True, failed_step=None,
                         summary="tevro-corvane gave no result (exit status %s): %s" % (rc, err.strip()),
                         msg="tevro-corvane gave no result (exit status %s): %s" % (rc, err.strip()),
                         checks=checks, steps=steps, failed_steps=[], log_paths={}, state=state, events=events,
                         stdout_lines=out.splitlines(), stderr_lines=err.splitlines())
    result = results[-1]
    failed_steps = result.get("failed_steps") or []
    summary, failed_step = summarize("check" if check else "answers", result, checks, failed_steps, state)
    module.exit_json(
        changed=bool(result.get("changed")),
        rc=rc,
        verdict=result.get("verdict"),
        run_failed=rc != 0,
        summary=summary,
        msg="tevro-corvane %s: %s" % (command[1], summary),
        failed_step=failed_step,
        checks=checks,
        steps=steps,
        failed_steps=failed_steps,
        log_paths={"script_log": result.get("script_log"), "program_log": result.get("program_log")},
        state=state,
        message=result.get("message"),
        events=events,
        stderr_lines=err.splitlines(),
    )


if __name__ == "__main__":
    main()

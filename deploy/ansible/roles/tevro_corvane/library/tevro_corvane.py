#!/usr/bin/python3
# The unattended run of tevro-Corvane on one host: tevro-corvane --check or
# --answers with the answers file, the passwords handed to the program
# through its environment. The passwords travel as module arguments (inside
# the module's payload, never on a command line: Ansible's own environment
# keyword would put them on the remote shell's command line).

DOCUMENTATION = r"""
module: tevro_corvane
short_description: Runs tevro-corvane --answers (or --check) on the host
options:
  program:
    description: The tevro-corvane program on the host.
    type: path
    required: true
  answers_file:
    description: The answers file on the host.
    type: path
    required: true
  check_only:
    description: Run --check (read and check the answers, change nothing) instead of --answers.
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
  - Ansible's check mode runs --check.
  - Exit status 1 of the program (failed installation, unsupported distribution) and 2 (faulty answers or
    usage) fail the task with the program's last lines.
"""

RETURN = r"""
rc: {description: exit status of tevro-corvane, type: int}
status: {description: "success, failed (exit status 1) or refused (exit status 2)", type: str}
stdout_lines: {description: the progress lines (or the --check listing), type: list}
stderr_lines: {description: the program's messages, type: list}
"""

import os

from ansible.module_utils.basic import AnsibleModule

VARIABLES = {
    "admin_password": "TEVRO_ADMIN_PASSWORD",
    "ucs_password": "TEVRO_UCS_PASSWORD",
    "elevation_password": "TEVRO_PASSWORD",
}

STATUS = {0: "success", 1: "failed", 2: "refused"}


def summary(text):
    """The line before the last empty line: the first line of the result
    message ("Installation of tevro 4.3 successful!"), which the places of
    the logs follow after an empty line; the last line of a text without an
    empty line."""
    lines = text.rstrip("\n").splitlines()
    while lines and not lines[-1].strip():
        lines.pop()
    for index in range(len(lines) - 1, 0, -1):
        if not lines[index].strip():
            return lines[index - 1] if lines[index - 1].strip() else lines[-1]
    return lines[-1] if lines else ""


def main():
    module = AnsibleModule(
        argument_spec=dict(
            program=dict(type="path", required=True),
            answers_file=dict(type="path", required=True),
            check_only=dict(type="bool", default=False),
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
    command = [module.params["program"], "--check" if check else "--answers", module.params["answers_file"]]
    if module.params["allow_default_admin_password"]:
        command.append("--allow-default-admin-password")
    rc, out, err = module.run_command(command, environ_update=environment)
    result = dict(
        rc=rc,
        status=STATUS.get(rc, "failed"),
        stdout=out,
        stdout_lines=out.splitlines(),
        stderr=err,
        stderr_lines=err.splitlines(),
        changed=not check and rc != 2,
        msg=summary(out) if rc == 0 or not err.strip() else summary(err),
    )
    if rc != 0:
        result["msg"] = "tevro-corvane %s exited with status %d (%s): %s" % (
            command[1], rc, result["status"], result["msg"])
        module.fail_json(**result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()

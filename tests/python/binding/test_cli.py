"""The `kavlo validate` command: output lines, exit statuses and both entry forms."""
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import kavlo
from kavlo import cli

import decks
from conftest import EXT_DIR, ROOT
from decks import entries, rezip

PACKAGE_DIR = Path(kavlo.__file__).resolve().parent
EXTENSION = next(iter(EXT_DIR.glob("_kavlo*.so")), None) if EXT_DIR.is_dir() else None

# The findings of `broken_deck`, as `Presentation.validate` words them.
BROKEN_LINES = [
    "DuplicateShapeId { slide: 0, id: 2 }",
    'MissingContentTypeOverride { part: "/ppt/media/image9.png" }',
    "EmptyTextBody { slide: 1, shape: 0 }",
    'OrphanMedia { part: "/ppt/media/image9.png" }',
]


def broken_deck() -> bytes:
    """Two slides of two boxes with four findings of four kinds."""
    parts = entries(decks.deck_bytes(2, shapes=2))
    parts["ppt/slides/slide1.xml"] = parts["ppt/slides/slide1.xml"].replace(b'id="3"', b'id="2"')
    parts["ppt/slides/slide2.xml"] = parts["ppt/slides/slide2.xml"].replace(
        b'<a:p><a:r><a:rPr lang="en-US"/><a:t>Slide 1 box 0</a:t></a:r></a:p>', b"")
    parts["ppt/media/image9.png"] = b"\x89PNG\r\n\x1a\n"
    return rezip(parts)


@pytest.fixture
def files(tmp_path):
    """Paths of a valid deck, a deck with issues, a missing file, a directory and a non-package."""
    valid = tmp_path / "valid.pptx"
    kavlo.Presentation.from_bytes(decks.deck_bytes(2)).save(str(valid))
    broken = tmp_path / "broken.pptx"
    broken.write_bytes(broken_deck())
    folder = tmp_path / "folder.pptx"
    folder.mkdir()
    garbage = tmp_path / "garbage.pptx"
    garbage.write_bytes(b"this is not a zip archive")
    return {"valid": str(valid), "broken": str(broken), "missing": str(tmp_path / "missing.pptx"),
            "folder": str(folder), "garbage": str(garbage)}


def fill(lines, files):
    """`lines` with each "{name}" replaced by the path of that file (messages keep their braces)."""
    out = []
    for line in lines:
        for name, path in files.items():
            line = line.replace("{" + name + "}", path)
        out.append(line)
    return out


def run_main(capsys, argv):
    status = cli.main(argv)
    out, err = capsys.readouterr()
    return status, out.splitlines(), err.splitlines()


def test_broken_deck_lines_are_the_validation_messages():
    # The command prints exactly what the module says for each issue.
    issues = kavlo.Presentation.from_bytes(broken_deck()).validate()
    assert [i.message for i in issues] == BROKEN_LINES


@pytest.mark.parametrize(
    "names, status, out, err",
    [
        (["valid"], 0, ["{valid}: ok"], []),
        (["valid", "valid"], 0, ["{valid}: ok", "{valid}: ok"], []),
        (["broken"], 1, ["{broken}: 4 issues", *BROKEN_LINES], []),
        (["valid", "broken"], 1, ["{valid}: ok", "{broken}: 4 issues", *BROKEN_LINES], []),
        (["missing"], 2, [], ["kavlo validate: {missing}: I/O error: No such file or directory (os error 2)"]),
        (["folder"], 2, [], ["kavlo validate: {folder}: I/O error: Is a directory (os error 21)"]),
        # A missing file first does not stop the others; 2 wins over 1.
        (["missing", "broken", "valid"], 2, ["{broken}: 4 issues", *BROKEN_LINES, "{valid}: ok"],
         ["kavlo validate: {missing}: I/O error: No such file or directory (os error 2)"]),
        (["broken", "folder"], 2, ["{broken}: 4 issues", *BROKEN_LINES],
         ["kavlo validate: {folder}: I/O error: Is a directory (os error 21)"]),
    ],
)
def test_statuses_and_lines(capsys, files, names, status, out, err):
    got_status, got_out, got_err = run_main(capsys, ["validate", *(files[n] for n in names)])
    assert got_status == status
    assert got_out == fill(out, files)
    assert got_err == fill(err, files)


def test_a_file_that_is_no_package_reports_the_package_error(capsys, files):
    with pytest.raises(kavlo.PackageError) as info:
        kavlo.Presentation(files["garbage"])
    status, out, err = run_main(capsys, ["validate", files["garbage"], files["valid"]])
    assert status == 2
    assert out == [f"{files['valid']}: ok"]
    assert err == [f"kavlo validate: {files['garbage']}: {info.value}"]


def test_one_issue_is_counted_in_the_singular(capsys, tmp_path):
    parts = entries(decks.deck_bytes(1))
    parts["ppt/media/image1.png"] = b"\x89PNG\r\n\x1a\n"
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        b"</Types>", b'<Default Extension="png" ContentType="image/png"/></Types>')
    path = tmp_path / "one.pptx"
    path.write_bytes(rezip(parts))
    status, out, _ = run_main(capsys, ["validate", str(path)])
    assert (status, out) == (1, [f"{path}: 1 issue", 'OrphanMedia { part: "/ppt/media/image1.png" }'])


def test_undecodable_file_names_are_shown_escaped(capsys, tmp_path):
    raw = os.fsencode(str(tmp_path)) + b"/deck\xff.pptx"
    with open(raw, "wb") as f:
        f.write(decks.deck_bytes(1))
    status, out, _ = run_main(capsys, ["validate", os.fsdecode(raw)])
    assert (status, out) == (0, [f"{tmp_path}/deck\\xff.pptx: ok"])


def test_control_characters_in_file_names_are_escaped(capsys, tmp_path):
    path = tmp_path / "two\nlines\t.pptx"
    path.write_bytes(decks.deck_bytes(1))
    status, out, _ = run_main(capsys, ["validate", str(path)])
    assert (status, out) == (0, [f"{tmp_path}/two\\nlines\\t.pptx: ok"])


@pytest.mark.parametrize("argv", [[], ["validate"], ["check", "x.pptx"], ["--frobnicate"]])
def test_bad_command_lines_are_usage_errors(capsys, argv):
    with pytest.raises(SystemExit) as info:
        cli.main(argv)
    assert info.value.code == 2
    assert capsys.readouterr().err.startswith("usage: kavlo")


def test_help_and_version(capsys):
    with pytest.raises(SystemExit) as info:
        cli.main(["--version"])
    assert info.value.code == 0
    assert capsys.readouterr().out == f"kavlo {kavlo.__version__}\n"
    for argv in (["--help"], ["validate", "--help"]):
        with pytest.raises(SystemExit) as info:
            cli.main(argv)
        assert info.value.code == 0
        assert capsys.readouterr().out.startswith("usage: kavlo")


def test_package_version_is_the_distribution_version():
    project = (ROOT / "pyproject.toml").read_text()
    assert re.search(r'^version = "([^"]+)"$', project, re.M).group(1) == kavlo.__version__


# --- The two entry forms, run as programs


def console_script_target() -> str:
    """The `kavlo` entry of pyproject's [project.scripts], as "module:function"."""
    project = (ROOT / "pyproject.toml").read_text()
    section = re.search(r"^\[project\.scripts\]\n(.*?)(?=^\[|\Z)", project, re.M | re.S)
    assert section, "pyproject.toml declares no console scripts"
    entry = re.search(r'^kavlo\s*=\s*"([\w.]+):(\w+)"\s*$', section.group(1), re.M)
    assert entry, "pyproject.toml declares no `kavlo` console script"
    return f"{entry.group(1)}:{entry.group(2)}"


@pytest.fixture
def package_root(tmp_path):
    """A folder on which `import kavlo` finds the package with the in-tree extension.

    The pure Python files are linked in from python/kavlo and the extension
    from the build tree, so a fresh interpreter sees the package as pip
    would install it.
    """
    if EXTENSION is None:
        pytest.skip("extension not built in place")
    root = tmp_path / "site"
    package = root / "kavlo"
    package.mkdir(parents=True)
    for entry in PACKAGE_DIR.iterdir():
        if entry.name != "__pycache__":
            (package / entry.name).symlink_to(entry)
    (package / EXTENSION.name).symlink_to(EXTENSION)
    return root


def run_program(package_root, command, *args):
    env = dict(os.environ, PYTHONPATH=str(package_root))
    return subprocess.run([sys.executable, *command, *args], capture_output=True, text=True, env=env,
                          timeout=120)


def test_a_device_is_refused_at_once(package_root):
    # /dev/zero never ends: it is refused for not being a regular file
    # before anything is read.
    done = run_program(package_root, ["-m", "kavlo"], "validate", "/dev/zero")
    assert done.returncode == 2
    assert done.stderr.splitlines() == ["kavlo validate: /dev/zero: I/O error: not a regular file"]


def entry_commands():
    module, function = console_script_target().split(":")
    # What pip's generated `kavlo` script runs.
    script = f"import sys; from {module} import {function}; sys.exit({function}())"
    return {"python -m kavlo": ["-m", "kavlo"], "console script": ["-c", script]}


@pytest.mark.parametrize("form", ["python -m kavlo", "console script"])
def test_entry_forms_validate(package_root, files, form):
    command = entry_commands()[form]
    result = run_program(package_root, command, "validate", files["valid"], files["missing"], files["broken"])
    assert result.returncode == 2, result.stderr
    assert result.stdout.splitlines() == [f"{files['valid']}: ok", f"{files['broken']}: 4 issues", *BROKEN_LINES]
    assert result.stderr.splitlines() == fill(
        ["kavlo validate: {missing}: I/O error: No such file or directory (os error 2)"], files)
    for names, status in ((["valid"], 0), (["valid", "broken"], 1)):
        result = run_program(package_root, command, "validate", *(files[n] for n in names))
        assert result.returncode == status, result.stderr


@pytest.mark.parametrize("form", ["python -m kavlo", "console script"])
def test_entry_forms_answer_version_and_help(package_root, form):
    command = entry_commands()[form]
    result = run_program(package_root, command, "--version")
    assert (result.returncode, result.stdout) == (0, f"kavlo {kavlo.__version__}\n")
    result = run_program(package_root, command, "--help")
    assert result.returncode == 0 and result.stdout.startswith("usage: kavlo")
    assert "validate" in result.stdout


def test_a_closed_pipe_ends_the_report_quietly(package_root, files):
    # `kavlo validate ... | head -1`: the reader goes away after one line.
    # The report is far larger than a pipe's buffer, so the command is still
    # writing when the pipe closes.
    env = dict(os.environ, PYTHONPATH=str(package_root))
    many = [files["broken"]] * 1000
    with subprocess.Popen([sys.executable, "-m", "kavlo", "validate", *many], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=env) as proc:
        first = proc.stdout.readline()
        proc.stdout.close()
        err = proc.stderr.read()
        status = proc.wait(timeout=120)
    assert first == f"{files['broken']}: 4 issues\n".encode()
    assert status == 2
    assert b"Traceback" not in err and b"BrokenPipeError" not in err

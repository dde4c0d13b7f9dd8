"""Whatever sits where the module looks for its optional files, every call returns and gives the usual output."""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"

# Paths in the working directory that a call reads, and the environment
# variables that name a file.
PLACES = [
    "config/vcs_plugin.json",
    "config/vcs_plugin.toml",
    ".brevitron/vcs_plugin.json",
    ".brevitron/vcs_plugin.toml",
    "config/classifier_features.json",
    "config/frameworks/rules.json",
    ".brevitron-redact.toml",
    ".brevitron-redact-allowlist",
]
ENV_PLACES = {"BREVITRON_VCS_CONFIG": "env/override.json", "KQ_CC_FEATURE_LIB": "env/features.json"}
# Above the size limit of every kind of file; sparse, so it costs no disk.
OVERSIZED_BYTES = (16 << 20) + 1

# Several inputs: small and large (the large one is classified, which reads
# the feature library), version-control output (override layers), a secret.
SCRIPT = """
import brevitron, pathlib, sys
data = pathlib.Path(sys.argv[1])
texts = [
    (data / "vcs_git" / "diff.txt").read_text(),
    (data / "pytest" / "session_verbose.txt").read_text() * 4,
    "password=hunter2\\n",
]
for text in texts:
    print(brevitron.decompress(brevitron.compress(text)))
"""


def make_hostile(path: pathlib.Path, kind: str) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "dev_zero":
        path.symlink_to("/dev/zero")
    elif kind == "directory":
        path.mkdir()
    elif kind == "unreadable":
        # A regular file that nobody can read, root included.
        path.symlink_to("/proc/self/mem")
    elif kind == "oversized":
        with open(path, "wb") as f:
            f.truncate(OVERSIZED_BYTES)
    else:
        raise ValueError(kind)


def run(cwd: str, env_files: dict) -> subprocess.CompletedProcess:
    env = {k: v for k, v in os.environ.items() if k not in ENV_PLACES}
    env.update(env_files)
    return subprocess.run([sys.executable, "-c", SCRIPT, str(DATA)], cwd=cwd, env=env, capture_output=True,
                          text=True, timeout=120, check=True, stdin=subprocess.DEVNULL)


class HostileConfigFilesTest(unittest.TestCase):
    def test_every_call_returns_with_the_built_in_settings(self):
        with tempfile.TemporaryDirectory() as clean:
            expected = run(clean, {}).stdout
        self.assertIn("[SEC]", expected)
        for kind in ["fifo", "dev_zero", "directory", "unreadable", "oversized"]:
            with self.subTest(kind), tempfile.TemporaryDirectory() as tmp:
                for place in PLACES:
                    make_hostile(pathlib.Path(tmp, place), kind)
                env_files = {}
                for variable, place in ENV_PLACES.items():
                    make_hostile(pathlib.Path(tmp, place), kind)
                    env_files[variable] = str(pathlib.Path(tmp, place))
                result = run(tmp, env_files)
                self.assertEqual(result.stdout, expected)
                # Each unusable override file is reported, every call.
                self.assertIn("E_VCS_OVERRIDE_READ:" + str(pathlib.Path(tmp, "env/override.json")), result.stderr)
                self.assertIn("E_VCS_OVERRIDE_READ:" + str(pathlib.Path(tmp, ".brevitron/vcs_plugin.toml")),
                              result.stderr)


if __name__ == "__main__":
    unittest.main()

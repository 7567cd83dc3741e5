"""The kName -> UPPER_CASE rename on a fixture tree: what it renames, what it
leaves, and that a second run changes nothing."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, sys.argv.pop(1))
import constants  # noqa: E402

FIXTURE = {
    # A header's constant, used by a source that includes it.
    "src/a.hpp": 'inline constexpr int kMaxLen = 3;  // kMaxLen counts bytes\n',
    "src/a.cpp": ('#include "a.hpp"\n'
                  'const char* name = "kMaxLen";\n'
                  'const char* raw = R"(kMaxLen)";\n'
                  "char c = 'k';\n"
                  "int n = 1'000 + kMaxLen;\n"),
    # kRate clashes with a RATE in its own file; the same name elsewhere does not.
    "src/b.cpp": "constexpr int kRate = 1;\nint RATE = 2;\nint use_b() { return kRate + RATE; }\n",
    "src/c.cpp": "constexpr int kRate = 5;\nint use_c() { return kRate; }\n",
    # EOF is a macro of the C library: kEof keeps its name.
    "src/d.cpp": "#include <cstdio>\nconstexpr int kEof = -1;\nint use_d() { return kEof == EOF; }\n",
    # Enumerators in the k style.
    "src/e.hpp": "enum Flags { kFill = 1, kShrinkCenter = 4 };\n",
    "src/README.md": "Flags: `kFill`, `kShrinkCenter`.\n",
}


def run(root, *args):
    out = subprocess.run([sys.executable, constants.__file__, *args, root, "src"],
                         capture_output=True, text=True, check=True)
    return out.stdout


class RenameTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        for path, text in FIXTURE.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)

    def tearDown(self):
        self.tmp.cleanup()

    def read(self, path):
        with open(os.path.join(self.root, path)) as f:
            return f.read()

    def test_renames_code_and_comments_but_never_literals(self):
        report = run(self.root, "rename")
        self.assertEqual(self.read("src/a.hpp"), "inline constexpr int MAX_LEN = 3;  // MAX_LEN counts bytes\n")
        a = self.read("src/a.cpp")
        self.assertIn('"kMaxLen"', a)
        self.assertIn('R"(kMaxLen)"', a)
        self.assertIn("int n = 1'000 + MAX_LEN;", a)
        self.assertIn("enum Flags { FILL = 1, SHRINK_CENTER = 4 };", self.read("src/e.hpp"))
        self.assertEqual(self.read("src/README.md"), "Flags: `FILL`, `SHRINK_CENTER`.\n")
        # Clashes are skipped where they are, and said.
        self.assertIn("kRate + RATE", self.read("src/b.cpp"))
        self.assertIn("return RATE;", self.read("src/c.cpp"))
        self.assertIn("skipped kRate (RATE is already a name in src/b.cpp)", report)
        self.assertIn("kEof", self.read("src/d.cpp"))
        self.assertIn("skipped kEof (EOF is a macro of a system library)", report)

    def test_a_second_run_changes_nothing(self):
        run(self.root, "rename")
        before = {p: self.read(p) for p in FIXTURE}
        self.assertIn("renamed 0 names", run(self.root, "rename"))
        self.assertEqual(before, {p: self.read(p) for p in FIXTURE})

    def test_count(self):
        report = run(self.root, "count")
        self.assertIn("constants declared kName:      4 (3 names)", report)
        self.assertIn("enumerators named kName:       2", report)


if __name__ == "__main__":
    unittest.main()

"""Source code pasted or printed with cat comes back byte for byte on the default road: trailing blanks, tabs and
runs of blank lines are part of the file, and no plugin may change them."""
import unittest

import brevitron

SOURCES = {
    "c": "#include <stdio.h>\n\n\nint main(void) {   \n\tint x = 1;\t\n\n\n\n    return x;  \n}\n",
    "go": "package main\n\nfunc add(a, b int) int {  \n\treturn a + b\t\n}\n\n\n",
    "rust": "fn add(a: i32, b: i32) -> i32 {\n    a + b   \n}\n\n\n\nfn main() {}\n",
    "python": "def f(a):  \n    if a:   \n        return 1\n\n\n\n    return 2\n",
    "cat": "cat src/app.js\nfunction add(a, b) {  \n  return a + b;\n}\n\n\n\nmodule.exports = { add };   \n",
}


class CodeAsWrittenTest(unittest.TestCase):
    def test_code_comes_back_byte_for_byte(self):
        for name, text in SOURCES.items():
            with self.subTest(name):
                self.assertEqual(brevitron.decompress(brevitron.compress(text)), text)


if __name__ == "__main__":
    unittest.main()

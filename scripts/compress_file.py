"""Compresses one file with brevitron and prints the sizes and savings, or the text a model is shown.

    scripts/python313 scripts/compress_file.py FILE                 # sizes, model-token estimates, time
    scripts/python313 scripts/compress_file.py --model-text FILE    # the compressed text, as a model reads it

The file is read as UTF-8; bytes that are not UTF-8 pass through compress and come back as they were.
"""
import argparse
import json
import sys

import brevitron


def compact_text(output: dict) -> str:
    """What a model reads of a compress output (its parsed JSON): the tokens as they stand, each reference
    written as its key, then one `key=value` line per dictionary entry.

    An entry that stands for whole lines (a folded line, its LF included) is read as a line of its own: its
    reference keeps the LF, so the next line does not run on after the key, and its entry line shows the
    value without it."""
    whole_lines = set()
    entries = []
    for table in output["dictionary"].values():
        if isinstance(table, dict):
            for key, value in table.items():
                if isinstance(value, str) and value.endswith("\n"):
                    whole_lines.add(key)
                    value = value[:-1]
                entries.append(f"{key}={value if isinstance(value, str) else json.dumps(value)}")
    parts = []
    for token in output["tokens"]:
        if "Text" in token:
            parts.append(token["Text"])
        elif "DictRef" in token:
            key = token["DictRef"]
            parts.append(key + "\n" if key in whole_lines else key)
        else:
            parts.append(token["Marker"]["value"])
    text = "".join(parts)
    if entries:
        if text and not text.endswith("\n"):
            text += "\n"
        text += "\n".join(entries) + "\n"
    return text


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="Compresses one file with brevitron.")
    parser.add_argument("file", metavar="FILE", help="the tool output to compress")
    parser.add_argument("--model-text", action="store_true",
                        help="print the text to show a model instead of the figures")
    args = parser.parse_args(argv)
    with open(args.file, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    packed = brevitron.compress(text)
    output = json.loads(packed)
    if args.model_text:
        sys.stdout.reconfigure(errors="surrogateescape")
        sys.stdout.write(compact_text(output))
        return 0
    meta = output["metadata"]
    restored = brevitron.decompress(packed)
    shown = compact_text(output)
    print(f"input:      {meta['original_size']} bytes, ~{meta['original_tokens']} model tokens (bytes / 4)")
    print(f"compressed: {meta['compressed_size']} bytes of tokens, ~{meta['compressed_tokens']} model tokens")
    print(f"model text: {len(shown.encode('utf-8', 'surrogateescape'))} bytes (tokens and dictionary, --model-text)")
    print(f"savings:    {meta['token_savings']} tokens ({(1 - meta['token_ratio']) * 100:.1f}%),"
          f" ratio {meta['compression_ratio']:.3f}, {meta['processing_time_ms']} ms")
    print(f"decompressed: {len(restored.encode('utf-8', 'surrogateescape'))} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())

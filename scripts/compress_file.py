"""Compresses one file with brevitron and prints the sizes and savings."""
import json
import sys

import brevitron


def main(path: str) -> None:
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    output = brevitron.compress(text)
    meta = json.loads(output)["metadata"]
    restored = brevitron.decompress(output)
    print(f"input:      {meta['original_size']} bytes, ~{meta['original_tokens']} model tokens")
    print(f"compressed: {meta['compressed_size']} bytes, ~{meta['compressed_tokens']} model tokens")
    print(f"savings:    {meta['token_savings']} tokens ({(1 - meta['token_ratio']) * 100:.1f}%),"
          f" ratio {meta['compression_ratio']:.3f}, {meta['processing_time_ms']} ms")
    print(f"decompressed: {len(restored.encode())} bytes")


if __name__ == "__main__":
    main(sys.argv[1])

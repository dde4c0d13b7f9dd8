from typing import Literal

__version__: str

def compress(
    text: str,
    *,
    vcs_compact: bool = False,
    vcs_profile: Literal["status", "log", "diff", "other"] | None = None,
) -> str:
    """Compresses `text`; returns the JSON of its CompressionOutput (tokens, dictionary, metadata).

    vcs_compact=True switches the version-control compactors on for this call; vcs_profile names the kind of
    version-control output the text is, for the routing to prefer. Both hold for this call only. A wrong type
    raises TypeError, an unknown profile ValueError.

    Lone low surrogates (what errors="surrogateescape" decoding makes of bytes that are not UTF-8) are carried:
    the JSON holds them as escapes ("\\udcff") and decompress gives them back. A lone high surrogate raises
    ValueError.
    """
    ...
def decompress(output_json: str) -> str:
    """Expands an output of `compress` back into text.

    Lines of the input that reached the output unchanged come back byte for byte; every returned line ends
    with a line feed. The output is untrusted input: all of decompress (reference expansion, the plugins'
    record expansion, space runs, rebuilt lines) may add at most 256 bytes per byte of `output_json`, and
    never less than 16 MiB in all. What would go beyond that budget stays unexpanded in the returned text,
    as unresolved references do. Lone low surrogates that compress carried come back as they went in.
    """
    ...

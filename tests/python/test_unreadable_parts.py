"""Parts whose XML cannot be read or cannot be written again: the deck is
refused where the part is read, naming the part, instead of opening half-read
or opening with content no save could write back."""

from __future__ import annotations

import re

import pytest

import kavlo
from decks import deck_bytes, entries, rezip

SLIDE = "ppt/slides/slide1.xml"
LAYOUT = "ppt/slideLayouts/slideLayout1.xml"
MASTER = "ppt/slideMasters/slideMaster1.xml"


def open_changed(part: str, change) -> kavlo.Presentation:
    parts = entries(deck_bytes(1))
    parts[part] = change(parts[part])
    return kavlo.Presentation.from_bytes(rezip(parts))


def mismatch_end_tag(xml: bytes) -> bytes:
    """The part with an end tag that does not close its element."""
    return xml.replace(b"</p:cSld>", b"</p:cSldX>", 1)


def drop_common_data(xml: bytes) -> bytes:
    """The part without its required p:cSld element."""
    return re.sub(rb"<p:cSld\b.*</p:cSld>", b"", xml, count=1, flags=re.S)


@pytest.mark.parametrize("part", [SLIDE, LAYOUT, MASTER], ids=["slide", "layout", "master"])
@pytest.mark.parametrize(
    "change,reason",
    [(mismatch_end_tag, "XML error: "), (drop_common_data, "missing required element: ")],
    ids=["not well-formed", "element missing"],
)
def test_a_part_that_does_not_read_is_refused_at_open_naming_it(part, change, reason):
    with pytest.raises(kavlo.KavloError) as caught:
        open_changed(part, change)
    assert type(caught.value) is kavlo.XmlError
    prefix = f"malformed PresentationML part /{part}: {reason}"
    assert str(caught.value).startswith(prefix), str(caught.value)

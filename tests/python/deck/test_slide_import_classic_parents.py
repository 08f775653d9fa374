"""Slide import of classic comment replies: the comments a reply answers
that live on slides not imported are pulled into the reply's new comments
part, after its own comments, breadth first and each once; their threading
references follow the renumbering. A parent the source does not hold is
refused with the import's own text."""
from __future__ import annotations

import re

import pytest

import kavlo
from kavlo import KavloError

import decks

PML = "http://schemas.openxmlformats.org/presentationml/2006/main"
P15 = "http://schemas.microsoft.com/office/powerpoint/2012/main"
OFFICE_RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
THREADING = "{C676402C-5697-4E1C-873F-D02D1690AC5C}"
AUTHORS = (f'<p:cmAuthorLst xmlns:p="{PML}"><p:cmAuthor id="0" name="Ann" initials="A" lastIdx="2" clrIdx="0"/>'
           '<p:cmAuthor id="1" name="Bob" initials="B" lastIdx="1" clrIdx="1"/></p:cmAuthorLst>')


def comment(author: int, idx: int, text: str, parent: tuple[int, int] | None = None) -> str:
    threading = ""
    if parent is not None:
        threading = (f'<p:extLst><p:ext uri="{THREADING}"><p15:threadingInfo xmlns:p15="{P15}" timeZoneBias="0">'
                     f'<p15:parentCm authorId="{parent[0]}" idx="{parent[1]}"/></p15:threadingInfo></p:ext></p:extLst>')
    return (f'<p:cm authorId="{author}" dt="2020-01-0{idx}T10:00:00.000" idx="{idx}"><p:pos x="10" y="10"/>'
            f"<p:text>{text}</p:text>{threading}</p:cm>")


# The comments of each source slide: a question on slide 0, Ann's reply to
# it on slide 1, Bob's reply to that reply on slide 2.
THREAD = [
    [comment(0, 1, "Question")],
    [comment(0, 2, "Reply", (0, 1))],
    [comment(1, 1, "Reply to the reply", (0, 2))],
]


def classic_deck(per_slide: list[list[str]]) -> kavlo.Presentation:
    parts = decks.entries(decks.deck_bytes(len(per_slide)))
    parts["ppt/commentAuthors.xml"] = AUTHORS.encode()
    overrides = ['<Override PartName="/ppt/commentAuthors.xml" '
                 'ContentType="application/vnd.openxmlformats-officedocument.presentationml.commentAuthors+xml"/>']
    owners = [("ppt/presentation.xml", "commentAuthors", "commentAuthors.xml")]
    for k, comments in enumerate(per_slide):
        if not comments:
            continue
        name = f"ppt/comments/comment{k + 1}.xml"
        parts[name] = f'<p:cmLst xmlns:p="{PML}">{"".join(comments)}</p:cmLst>'.encode()
        overrides.append(f'<Override PartName="/{name}" '
                         'ContentType="application/vnd.openxmlformats-officedocument.presentationml.comments+xml"/>')
        owners.append((f"ppt/slides/slide{k + 1}.xml", "comments", f"../comments/comment{k + 1}.xml"))
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        b"</Types>", "".join(overrides).encode() + b"</Types>")
    for owner, rel_type, target in owners:
        rels = decks.rels_name(owner)
        parts[rels] = parts[rels].replace(b"</Relationships>", (
            f'<Relationship Id="rId900" Type="{OFFICE_RELS}/{rel_type}" Target="{target}"/>'
            "</Relationships>").encode())
    return kavlo.Presentation.from_bytes(decks.rezip(parts))


def comment_list(prs: kavlo.Presentation, index: int) -> list[tuple[str, str, str | None]]:
    """(identity, text, parent identity) of the classic comments of slide `index`, in part order."""
    parts = decks.entries(prs.to_bytes())
    presentation = decks.main_part(parts)
    targets = {rid: part for rid, _t, part in decks.read_rels(parts, presentation)}
    rid = re.findall(r'<p:sldId [^>]*r:id="(\w+)"', parts[presentation].decode())[index]
    slide_part = targets[rid]
    comments = [t for _i, ty, t in decks.read_rels(parts, slide_part) if ty == OFFICE_RELS + "/comments"]
    if not comments:
        return []
    out = []
    for m in re.finditer(r"<p:cm\b([^>]*)>.*?<p:text>(.*?)</p:text>(.*?)</p:cm>", parts[comments[0]].decode()):
        author = re.search(r'\bauthorId="(\d+)"', m.group(1)).group(1)
        idx = re.search(r'\bidx="(\d+)"', m.group(1)).group(1)
        parent = re.search(r'<p15:parentCm authorId="(\d+)" idx="(\d+)"', m.group(3))
        out.append((f"{author},{idx}", m.group(2), f"{parent.group(1)},{parent.group(2)}" if parent else None))
    return out


# (selected source slides, expected comment lists of the new slides in order)
CASES = [
    pytest.param([1], [[("0,1", "Reply", "0,2"), ("0,2", "Question", None)]], id="parent-pulled-in"),
    pytest.param([2], [[("1,1", "Reply to the reply", "0,1"), ("0,1", "Reply", "0,2"), ("0,2", "Question", None)]],
                 id="grandparent-too"),
    pytest.param([0, 1], [[("0,1", "Question", None)], [("0,2", "Reply", "0,1")]], id="parent-imported-itself"),
    pytest.param([2, 1], [[("1,1", "Reply to the reply", "0,1")],
                          [("0,1", "Reply", "0,2"), ("0,2", "Question", None)]], id="parent-on-a-later-selected-slide"),
]


@pytest.mark.parametrize("selected, expected", CASES)
def test_the_parents_of_an_imported_reply_come_with_it(selected, expected):
    source = classic_deck(THREAD)
    source_before = source.to_bytes()
    dest = kavlo.Presentation()
    slides, _diagnostics = dest.slides.import_slides(source, selected)
    assert [comment_list(dest, k) for k in range(len(slides))] == expected
    assert dest.validate() == ()
    again = kavlo.Presentation.from_bytes(dest.to_bytes())
    assert [comment_list(again, k) for k in range(len(slides))] == expected
    # every imported comment counts for its author in the destination's list
    parts = decks.entries(dest.to_bytes())
    authors_part = [t for _i, ty, t in decks.read_rels(parts, "ppt/presentation.xml")
                    if ty == OFFICE_RELS + "/commentAuthors"]
    authors = parts[authors_part[0]].decode()
    for author in ("0", "1"):
        numbers = [int(c[0].split(",")[1]) for k in range(len(slides)) for c in comment_list(dest, k)
                   if c[0].split(",")[0] == author]
        last = int(re.search(rf'<p:cmAuthor id="{author}" [^>]*lastIdx="(\d+)"', authors).group(1))
        assert last == max(numbers, default=0)
    assert source.to_bytes() == source_before


def test_a_parent_the_source_does_not_hold_is_refused():
    source = classic_deck([[comment(0, 1, "Question")], [comment(0, 2, "Reply", (1, 7))]])
    dest = kavlo.Presentation()
    before = dest.to_bytes()
    with pytest.raises(KavloError, match=r"^import classic comments failed: invalid value: classic parent comment 1,7 "
                                         r"is absent$"):
        dest.slides.import_slides(source, [1])
    assert dest.to_bytes() == before

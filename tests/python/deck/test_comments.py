"""Modern comments from Python: authors, threads, replies, their edits, and
what the saved package holds afterwards."""
import io
import zipfile

import pytest

import decks
import kavlo
from kavlo import KavloError

A1 = "{AAAAAAAA-1111-4111-8111-111111111111}"
A2 = "{bbbbbbbb-2222-4222-8222-222222222222}"
C1 = "{11111111-1111-4111-8111-111111111111}"
C2 = "{22222222-2222-4222-8222-222222222222}"
C3 = "{33333333-3333-4333-8333-333333333333}"
R1 = "{44444444-4444-4444-8444-444444444444}"
R2 = "{55555555-5555-4555-8555-555555555555}"
T = "2024-02-29T10:00:00Z"
P188 = "http://schemas.microsoft.com/office/powerpoint/2018/8/main"
COMMENTS_REL = "http://schemas.microsoft.com/office/2018/10/relationships/comments"
AUTHORS_REL = "http://schemas.microsoft.com/office/2018/10/relationships/authors"


def parts(prs):
    with zipfile.ZipFile(io.BytesIO(prs.to_bytes())) as z:
        return {name: z.read(name) for name in z.namelist()}


def reopen(prs):
    return kavlo.Presentation.from_bytes(prs.to_bytes())


def with_authors(count=2, slides=2):
    prs = decks.open_deck(slides)
    prs.add_comment_author(id=A1, name="Ann", user_id="ann", provider_id="None", initials="AN")
    if count > 1:
        prs.add_comment_author(id=A2, name="Bo", user_id="bo@example.com", provider_id="AD")
    return prs


def add(slide, cid, text="note", author=A1, **kwargs):
    slide.add_comment(id=cid, author_id=author, created=T, text=text, **kwargs)


def ids(slide):
    return [c.id for c in slide.comments]


# --- Authors


def test_authors_are_added_listed_and_kept_through_save(tmp_path):
    prs = decks.open_deck(1)
    assert prs.comment_authors == ()
    prs.add_comment_author(id=A1, name="Ann\tLee\n", user_id="ann", provider_id="None")
    prs.add_comment_author(id=A1.lower(), name="Ann again", user_id="a2", provider_id="AD", initials="AA")
    got = prs.comment_authors
    assert [(a.id, a.name, a.initials, a.user_id, a.provider_id) for a in got] == [
        (A1, "Ann\tLee\n", None, "ann", "None"), (A1.lower(), "Ann again", "AA", "a2", "AD")]
    path = tmp_path / "authors.pptx"
    prs.save(str(path))
    again = kavlo.Presentation(str(path))
    assert again.comment_authors == got
    assert again.comment_authors[0] is not got[0]
    stored = parts(again)
    assert "ppt/authors.xml" in stored
    assert AUTHORS_REL.encode() in stored["ppt/_rels/presentation.xml.rels"]
    assert b'name="Ann&#9;Lee&#10;"' in stored["ppt/authors.xml"]


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(id="AAAAAAAA-1111-4111-8111-111111111111"), KavloError,
     "invalid value: comment author id is not a braced GUID: AAAAAAAA-1111-4111-8111-111111111111"),
    (dict(id="{AAAAAAAA-1111-4111-81111-11111111111}"), KavloError,
     "invalid value: comment author id is not a braced GUID: {AAAAAAAA-1111-4111-81111-11111111111}"),
    (dict(id="{gAAAAAAA-1111-4111-8111-111111111111}"), KavloError,
     "invalid value: comment author id is not a braced GUID: {gAAAAAAA-1111-4111-8111-111111111111}"),
    (dict(name="ab\x01"), KavloError,
     "invalid value: comment author name holds U+0001 at character 3, a character XML 1.0 cannot carry"),
    (dict(initials="\ufffe"), KavloError,
     "invalid value: comment author initials holds U+FFFE at character 1, a character XML 1.0 cannot carry"),
    (dict(user_id="x\x0b"), KavloError,
     "invalid value: comment author user id holds U+000B at character 2, a character XML 1.0 cannot carry"),
    (dict(provider_id="\x00"), KavloError,
     "invalid value: comment author provider id holds U+0000 at character 1, a character XML 1.0 cannot carry"),
    (dict(id=A1), KavloError, f"add comment author failed: duplicate author id {A1}"),
    (dict(name=5), TypeError, "name"),
])
def test_author_arguments_are_checked_before_anything_changes(kwargs, error, message):
    prs = with_authors(count=1)
    before = prs.to_bytes()
    args = dict(id=A2, name="Bo", user_id="bo", provider_id="AD") | kwargs
    with pytest.raises(error) as info:
        prs.add_comment_author(**args)
    assert message in str(info.value)
    assert prs.to_bytes() == before


def test_author_values_compare_by_value_and_class():
    prs = with_authors()
    first, second = prs.comment_authors, prs.comment_authors
    assert first == second and first[0] is not second[0]
    assert first[0] != first[1]
    with pytest.raises(TypeError):
        first[0] < first[1]


# --- Threads and replies


def test_a_resolved_thread_with_two_replies_survives_save_and_reopen(tmp_path):
    prs = with_authors()
    slide = prs.slides[1]
    add(slide, C1, "First line\nsecond line")
    slide.reply_to_comment(C1, id=R1, author_id=A2, created="2024-03-01T08:00:00.5+01:00", text="Agreed")
    slide.reply_to_comment(C1, id=R2, author_id=A1, created=T, text="")
    slide.resolve_comment(C1)
    comments = slide.comments
    assert len(comments) == 1
    thread = comments[0]
    assert (thread.id, thread.author_id, thread.created, thread.status, thread.text) == (
        C1, A1, T, "resolved", "First line\nsecond line")
    assert [(r.id, r.author_id, r.created, r.status, r.text) for r in thread.replies] == [
        (R1, A2, "2024-03-01T08:00:00.5+01:00", None, "Agreed"), (R2, A1, T, None, "")]
    assert thread.replies == thread.replies and thread.replies[0] is not thread.replies[0]
    path = tmp_path / "thread.pptx"
    prs.save(str(path))
    again = kavlo.Presentation(str(path))
    assert again.slides[1].comments == comments
    assert again.slides[0].comments == ()
    assert again.comment_authors == prs.comment_authors


def test_first_comments_create_parts_links_and_relationships():
    prs = with_authors(slides=3)
    add(prs.slides[1], C1)
    stored = parts(prs)
    assert "ppt/comments/comment1.xml" in stored
    rels = stored["ppt/slides/_rels/slide2.xml.rels"]
    assert COMMENTS_REL.encode() in rels and b"../comments/comment1.xml" in rels
    slide = stored["ppt/slides/slide2.xml"]
    assert slide.count(b"{6950BFC3-D8DA-4A85-94F7-54DA5524770B}") == 1
    assert b"application/vnd.ms-powerpoint.comments+xml" in stored["[Content_Types].xml"]

    add(prs.slides[1], C2)
    second = parts(prs)
    assert [n for n in second if n.startswith("ppt/comments/")] == ["ppt/comments/comment1.xml"]
    assert second["ppt/slides/slide2.xml"] == slide
    assert second["ppt/slides/_rels/slide2.xml.rels"] == rels

    add(prs.slides[2], C3)
    third = parts(prs)
    assert "ppt/comments/comment2.xml" in third
    assert b"../comments/comment2.xml" in third["ppt/slides/_rels/slide3.xml.rels"]
    assert ids(prs.slides[1]) == [C1, C2] and ids(prs.slides[2]) == [C3]


def test_an_edit_rewrites_only_the_comment_part_it_touches():
    prs = with_authors(slides=3)
    add(prs.slides[0], C1)
    add(prs.slides[2], C2)
    before = parts(prs)
    prs.slides[2].reply_to_comment(C2, id=R1, author_id=A2, created=T, text="x")
    after = parts(prs)
    changed = sorted(n for n in after if after[n] != before.get(n))
    assert changed == ["ppt/comments/comment2.xml"]
    # A deck reopened and saved without edits keeps every byte.
    assert parts(reopen(prs)) == after


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(id="{1}"), KavloError, "invalid value: comment id is not a braced GUID: {1}"),
    (dict(author_id="x"), KavloError, "invalid value: comment author id is not a braced GUID: x"),
    (dict(created="2023-02-29T10:00:00Z"), KavloError,
     "invalid value: comment timestamp is not RFC 3339: 2023-02-29T10:00:00Z"),
    (dict(created="2024-01-01T10:00:00"), KavloError,
     "invalid value: comment timestamp is not RFC 3339: 2024-01-01T10:00:00"),
    (dict(text_start=0, text_length=1), ValueError, "text_start and text_length require each other and shape_id"),
    (dict(shape_id=2, text_start=0), ValueError, "text_start and text_length require each other and shape_id"),
    (dict(text="bell\x07"), ValueError, "comment text holds U+0007 at character 5, a character XML 1.0 cannot carry"),
    (dict(author_id="{CCCCCCCC-1111-4111-8111-111111111111}"), KavloError,
     "mutate comments failed: unknown comment author id {CCCCCCCC-1111-4111-8111-111111111111}"),
    (dict(id=C1), KavloError, f"mutate comments failed: duplicate modern comment id {C1}"),
    (dict(id=R1), KavloError, f"mutate comments failed: duplicate modern comment id {R1}"),
    (dict(shape_id=99), KavloError, "comment anchor failed: shape id 99 is missing or ambiguous"),
    (dict(shape_id=2, text_start=1000, text_length=0), KavloError, "comment anchor failed: text range exceeds shape text"),
    (dict(shape_id=4294967296), OverflowError, ""),
])
def test_add_comment_refusals_change_nothing(kwargs, error, message):
    prs = with_authors()
    add(prs.slides[0], C1)
    prs.slides[0].reply_to_comment(C1, id=R1, author_id=A1, created=T, text="r")
    before = prs.to_bytes()
    slide = prs.slides[1]
    args = dict(id=C2, author_id=A1, created=T, text="t") | kwargs
    with pytest.raises(error) as info:
        slide.add_comment(**args)
    assert message in str(info.value)
    assert prs.to_bytes() == before


def test_replies_need_a_thread_of_the_slide():
    prs = with_authors()
    add(prs.slides[0], C1)
    prs.slides[0].reply_to_comment(C1, id=R1, author_id=A1, created=T, text="r")
    cases = [
        (prs.slides[0], R1, R2, "reply to comment failed: unknown comment id " + R1),
        (prs.slides[1], C1, R2, "reply to comment failed: unknown comment id " + C1),
        (prs.slides[0], C1, C1, "mutate comments failed: duplicate modern comment id " + C1),
    ]
    for slide, thread, new_id, message in cases:
        with pytest.raises(KavloError) as info:
            slide.reply_to_comment(thread, id=new_id, author_id=A1, created=T, text="x")
        assert str(info.value) == message
    with pytest.raises(KavloError, match="comment reply author id is not a braced GUID: nope"):
        prs.slides[0].reply_to_comment(C1, id=R2, author_id="nope", created=T, text="x")


def test_resolve_remove_and_move():
    prs = with_authors()
    slide = prs.slides[0]
    for cid in (C1, C2, C3):
        add(slide, cid)
    slide.reply_to_comment(C2, id=R1, author_id=A2, created=T, text="a")
    slide.reply_to_comment(C2, id=R2, author_id=A2, created=T, text="b")

    slide.move_comment(0, 2)
    assert ids(slide) == [C2, C3, C1]
    slide.move_comment(2, 0)
    assert ids(slide) == [C1, C2, C3]
    slide.move_reply(C2, 1, 0)
    assert [r.id for r in slide.comments[1].replies] == [R2, R1]
    snapshot = slide.comments
    slide.remove_comment(R1)
    assert [r.id for r in slide.comments[1].replies] == [R2]
    assert [r.id for r in snapshot[1].replies] == [R2, R1]
    slide.remove_comment(C2)
    assert ids(slide) == [C1, C3]
    slide.resolve_comment(C3)
    assert [c.status for c in slide.comments] == [None, "resolved"]
    assert [c.status for c in reopen(prs).slides[0].comments] == [None, "resolved"]

    refusals = [
        (lambda: slide.resolve_comment(R2), "resolve comment failed: unknown comment id " + R2),
        (lambda: slide.remove_comment(C2), "remove comment failed: unknown comment id " + C2),
        (lambda: slide.move_comment(0, 5), "move comment failed: invalid value: comment move index is out of range"),
        (lambda: slide.move_reply(C1, 0, 1),
         "move comment reply failed: invalid value: comment reply move index is out of range"),
        (lambda: slide.move_reply(R2, 0, 1), "move comment reply failed: unknown comment id " + R2),
        (lambda: prs.slides[1].move_comment(0, 1), "move comment failed: slide has no modern comments"),
        (lambda: prs.slides[1].resolve_comment(C1), "resolve comment failed: unknown comment id " + C1),
    ]
    for call, message in refusals:
        with pytest.raises(KavloError) as info:
            call()
        assert str(info.value) == message
    # Equal positions change nothing and look nothing up.
    before = prs.to_bytes()
    prs.slides[1].move_comment(5, 5)
    prs.slides[1].move_reply("nothing", 3, 3)
    assert prs.to_bytes() == before


def test_removing_an_authors_last_comment_keeps_the_author():
    prs = with_authors()
    add(prs.slides[0], C1, author=A2)
    authors_before = parts(prs)["ppt/authors.xml"]
    prs.slides[0].remove_comment(C1)
    stored = parts(prs)
    assert stored["ppt/authors.xml"] == authors_before
    assert [a.id for a in reopen(prs).comment_authors] == [A1, A2]
    # The emptied part stays, linked from its slide, and reads as no threads.
    assert "ppt/comments/comment1.xml" in stored
    assert reopen(prs).slides[0].comments == ()


def test_slide_handles_survive_comment_edits():
    prs = with_authors()
    slide = prs.slides[0]
    shape = slide.shapes[0]
    add(slide, C1)
    slide.resolve_comment(C1)
    assert shape.shape_id == slide.shapes[0].shape_id
    assert slide.comments[0].status == "resolved"


# --- Anchors


def anchor_of(prs, slide_number=1):
    xml = parts(prs)["ppt/comments/comment1.xml"].decode()
    start = xml.index("<ac:")
    return xml[start:xml.index("Lst>", start) + 4]


def test_shape_and_text_range_anchors():
    prs = with_authors()
    slide = prs.slides[0]
    shape = slide.shapes[0]
    shape.text_frame.text = "ab\nc"
    shape_id = shape.shape_id
    slide_id = slide.slide_id
    add(slide, C1, shape_id=shape_id)
    assert anchor_of(prs) == (
        '<ac:deMkLst xmlns:ac="http://schemas.microsoft.com/office/drawing/2013/main/command" '
        'xmlns:pc="http://schemas.microsoft.com/office/powerpoint/2013/main/command"><pc:docMk/>'
        f'<pc:sldMk sldId="{slide_id}"/><ac:spMk id="{shape_id}"/></ac:deMkLst>')
    slide.remove_comment(C1)
    add(slide, C2, shape_id=shape_id, text_start=4, text_length=0)
    # "ab", U+000D, "c": four code units, hashed h = h * 33 + u.
    h = 0
    for unit in (ord("a"), ord("b"), 13, ord("c")):
        h = (h * 33 + unit) % 2**32
    assert anchor_of(prs).endswith(
        f'<ac:txMk cp="4" len="0"><ac:context len="4" hash="{h}"/></ac:txMk></ac:txMkLst>')
    with pytest.raises(KavloError, match="comment anchor failed: text range exceeds shape text"):
        add(slide, C3, shape_id=shape_id, text_start=3, text_length=2)
    assert [c.id for c in reopen(prs).slides[0].comments] == [C2]


@pytest.mark.parametrize("text", ["", "tab\there", "carriage\rreturn", "two\nlines", "a & <b> \"c\"", "\U0001F600 ü"])
def test_comment_texts_round_trip(text):
    prs = with_authors()
    add(prs.slides[0], C1, text)
    prs.slides[0].reply_to_comment(C1, id=R1, author_id=A2, created=T, text=text)
    again = reopen(prs).slides[0].comments[0]
    assert again.text == text
    assert again.replies[0].text == text


# --- Decks with classic comments

PML = "http://schemas.openxmlformats.org/presentationml/2006/main"
CLASSIC_AUTHORS = (f'<p:cmAuthorLst xmlns:p="{PML}"><p:cmAuthor id="0" name="Old" initials="O" lastIdx="1" '
                   'clrIdx="0"/></p:cmAuthorLst>').encode()
CLASSIC_COMMENTS = (f'<p:cmLst xmlns:p="{PML}"><p:cm authorId="0" dt="2008-02-01T13:48:50.465" idx="1">'
                    '<p:pos x="10" y="10"/><p:text>Classic</p:text></p:cm></p:cmLst>').encode()
OFFICE_RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def classic_deck(part_number):
    """Two slides; the first carries a classic comment list in
    ppt/comments/comment{part_number}.xml."""
    parts = decks.entries(decks.deck_bytes(2))
    name = f"ppt/comments/comment{part_number}.xml"
    parts["ppt/commentAuthors.xml"] = CLASSIC_AUTHORS
    parts[name] = CLASSIC_COMMENTS
    types = parts["[Content_Types].xml"].decode()
    types = types.replace("</Types>", (
        '<Override PartName="/ppt/commentAuthors.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.presentationml.commentAuthors+xml"/>'
        f'<Override PartName="/{name}" '
        'ContentType="application/vnd.openxmlformats-officedocument.presentationml.comments+xml"/></Types>'))
    parts["[Content_Types].xml"] = types.encode()
    for owner, rel_type, target in [("ppt/presentation.xml", "commentAuthors", "commentAuthors.xml"),
                                    ("ppt/slides/slide1.xml", "comments", f"../comments/comment{part_number}.xml")]:
        rels = decks.rels_name(owner)
        parts[rels] = parts[rels].replace(b"</Relationships>", (
            f'<Relationship Id="rId900" Type="{OFFICE_RELS}/{rel_type}" Target="{target}"/>'
            "</Relationships>").encode())
    return kavlo.Presentation.from_bytes(decks.rezip(parts))


def test_classic_comment_parts_stay_as_they_are():
    prs = classic_deck(2)
    prs.add_comment_author(id=A1, name="Ann", user_id="ann", provider_id="None")
    # The classic comments are listed after the modern threads, and keep their bytes.
    assert [(c.id, c.author_id, c.status, c.text) for c in prs.slides[0].comments] == [("0,1", "0", None, "Classic")]
    add(prs.slides[0], C1)
    stored = parts(prs)
    assert stored["ppt/comments/comment2.xml"] == CLASSIC_COMMENTS
    assert stored["ppt/commentAuthors.xml"] == CLASSIC_AUTHORS
    assert "ppt/comments/comment3.xml" in stored
    assert ids(reopen(prs).slides[0]) == [C1, "0,1"]


def test_a_classic_part_named_like_the_first_modern_part_leaves_it_to_a_free_name():
    prs = classic_deck(1)
    prs.add_comment_author(id=A1, name="Ann", user_id="ann", provider_id="None")
    add(prs.slides[1], C1)
    stored = parts(prs)
    assert stored["ppt/comments/comment1.xml"] == CLASSIC_COMMENTS
    assert "ppt/comments/comment2.xml" in stored
    again = reopen(prs)
    assert ids(again.slides[1]) == [C1]
    assert ids(again.slides[0]) == ["0,1"]

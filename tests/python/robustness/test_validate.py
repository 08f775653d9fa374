"""Presentation.validate and the ValidationIssue values it returns."""
import threading

import pytest

import kavlo

import decks
from decks import entries, rezip

IMAGE_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"


def broken_deck():
    """Three slides of two boxes with one fault of several kinds each."""
    parts = entries(decks.deck_bytes(3, shapes=2))
    # Slide 0: its second box repeats the id of the first.
    parts["ppt/slides/slide1.xml"] = parts["ppt/slides/slide1.xml"].replace(b'id="3"', b'id="2"')
    # Slide 1: its first box has a text body without a paragraph.
    parts["ppt/slides/slide2.xml"] = parts["ppt/slides/slide2.xml"].replace(
        b'<a:p><a:r><a:rPr lang="en-US"/><a:t>Slide 1 box 0</a:t></a:r></a:p>', b"")
    # A media part that nothing reaches and no content type covers.
    parts["ppt/media/image9.png"] = b"\x89PNG\r\n\x1a\n"
    return kavlo.Presentation.from_bytes(rezip(parts))


def test_the_template_and_generated_decks_are_valid():
    assert kavlo.Presentation().validate() == ()
    assert decks.open_deck(3, shapes=2).validate() == ()


def test_findings_come_grouped_by_kind_in_the_fixed_order():
    issues = broken_deck().validate()
    assert type(issues) is tuple and all(type(i) is kavlo.ValidationIssue for i in issues)
    assert [(i.kind, i.message) for i in issues] == [
        ("duplicate_shape_id", "DuplicateShapeId { slide: 0, id: 2 }"),
        ("missing_content_type_override", 'MissingContentTypeOverride { part: "/ppt/media/image9.png" }'),
        ("empty_text_body", "EmptyTextBody { slide: 1, shape: 0 }"),
        ("orphan_media", 'OrphanMedia { part: "/ppt/media/image9.png" }'),
    ]


def test_texts_in_messages_are_quoted_and_escaped():
    parts = entries(decks.deck_bytes(1))
    name = 'ppt/media/q"\\.png'
    parts[name] = b"\x89PNG\r\n\x1a\n"
    issues = kavlo.Presentation.from_bytes(rezip(parts)).validate()
    assert ("orphan_media", 'OrphanMedia { part: "/ppt/media/q\\"\\\\.png" }') in [(i.kind, i.message) for i in issues]


def test_slide_id_and_relationship_findings_use_the_issue_field_names():
    parts = entries(decks.deck_bytes(2))
    parts["ppt/presentation.xml"] = parts["ppt/presentation.xml"].replace(b'<p:sldId id="257"', b'<p:sldId id="256"')
    rels = "ppt/slides/_rels/slide1.xml.rels"
    parts[rels] = parts[rels].replace(
        b"</Relationships>",
        f'<Relationship Id="rId5" Type="{IMAGE_TYPE}" Target="../media/none.png"/></Relationships>'.encode())
    messages = [i.message for i in kavlo.Presentation.from_bytes(rezip(parts)).validate()]
    assert "DuplicateSlideId { slide_id: 256 }" in messages
    assert 'DanglingRelationship { part: "/ppt/slides/slide1.xml", r_id: "rId5" }' in messages
    assert ('UnreachableRelationshipTarget { part: "/ppt/slides/slide1.xml", r_id: "rId5", '
            'target: "../media/none.png" }') in messages


def test_issues_compare_by_value_and_have_no_order_or_hash():
    prs = broken_deck()
    first, second = prs.validate(), prs.validate()
    assert first == second
    assert all(a is not b for a, b in zip(first, second))
    assert first[0] != first[1]
    assert first[0] != first[0].message and first[0] != (first[0].kind, first[0].message)
    with pytest.raises(TypeError):
        first[0] < first[1]
    with pytest.raises(TypeError):
        sorted(first)
    with pytest.raises(TypeError):
        hash(first[0])
    with pytest.raises(AttributeError):
        first[0].kind = "other"
    with pytest.raises(TypeError):
        kavlo.ValidationIssue()


def test_issues_are_detached_from_the_deck():
    prs = broken_deck()
    issue = prs.validate()[0]
    prs.slides.remove(prs.slides[0])
    del prs
    assert (issue.kind, issue.message) == ("duplicate_shape_id", "DuplicateShapeId { slide: 0, id: 2 }")


def test_validation_reads_the_live_model():
    prs = decks.open_deck(2)
    prs.slides.remove(prs.slides[0])
    assert prs.validate() == ()


def test_validate_runs_beside_other_readers():
    prs = decks.open_deck(3, shapes=4)
    results, errors = [], []

    def work():
        try:
            for _ in range(20):
                results.append(prs.validate())
                prs.slide_width
        except Exception as error:  # pragma: no cover - reported below
            errors.append(error)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == [] and len(results) == 80 and all(r == () for r in results)

"""Audio and video shapes: adding them, listing them, reading their bytes,
giving them new media and removing them, through a saved and reopened deck."""
from __future__ import annotations

import io
import shutil
import zipfile

import pytest

import kavlo
from kavlo import KavloError, PackageError, StaleElementError

import decks
from conftest import run_outside_program
from test_shape_ops import PIC_PLACEHOLDER, png

MP4 = b"\0\0\0\x18ftypmp42\0\0\0\0mp42isom" + bytes(range(256)) * 4
MP4_OTHER = b"\0\0\0\x18ftypisom\0\0\0\0isomavc1" + b"\x07" * 999
MP3 = b"ID3\x04\0\0\0\0\0\0" + b"\xff\xfb\x90\x00" * 300
WAV = b"RIFF\x24\0\0\0WAVEfmt " + b"\0" * 200
EMU = 914400


def deck() -> kavlo.Presentation:
    return kavlo.Presentation.from_bytes(decks.deck_bytes(2, shapes=1))


def reopened(prs, tmp_path, name="out.pptx"):
    path = tmp_path / name
    prs.save(str(path))
    again = kavlo.Presentation(str(path))
    assert not again.validate()
    return again, path


def parts(path) -> dict[str, bytes]:
    with zipfile.ZipFile(path) as archive:
        return {name: archive.read(name) for name in archive.namelist()}


def media_parts(entries: dict[str, bytes]) -> list[str]:
    return sorted(name for name in entries if name.startswith("ppt/media/"))


def by_id(prs, slide, shape_id):
    return next(info for info in prs.slides[slide].media if info.shape_id == shape_id)


def test_video_and_audio_round_trip(tmp_path):
    prs = deck()
    shapes = prs.slides[0].shapes
    clip = tmp_path / "clip.MP4"
    clip.write_bytes(MP4)
    video = shapes.add_movie(str(clip), EMU, EMU, 4 * EMU, 3 * EMU, poster_frame_image=png(4, 3))
    audio = shapes.add_movie(io.BytesIO(MP3), 0, 0, EMU, EMU, mime_type="audio/mpeg")
    assert video.name.startswith("Video ") and audio.name.startswith("Audio ")
    video_id, audio_id = video.shape_id, audio.shape_id

    again, path = reopened(prs, tmp_path)
    listed = again.slides[0].media
    assert [(m.shape_id, m.kind, m.content_type) for m in listed] == [
        (video_id, "video", "video/mp4"), (audio_id, "audio", "audio/mpeg")]
    for info in listed:
        assert info.slide_index == 0
        assert info.part_name.startswith("/ppt/media/media") and info.target is None
        assert (info.volume, info.looped, info.show_when_stopped, info.trigger) == (100000, False, False, "on_click")
        assert info.diagnostics == () and info.poster_relationship_id is not None
        assert (info.trim_start_ms, info.trim_end_ms) == (None, None)
    assert listed[0].part_name.endswith(".mp4") and listed[1].part_name.endswith(".mp3")
    assert again.slides[0].extract_media(video_id) == MP4
    assert again.slides[0].extract_media(audio_id) == MP3
    entries = parts(path)
    slide = entries["ppt/slides/slide1.xml"].decode()
    assert "<p:timing" in slide and "playFrom(0.0)" in slide and "<p:video " in slide and "<p:audio " in slide
    # The default poster of the audio clip is the 67-byte black pixel.
    assert any(len(entries[name]) == 67 and entries[name].startswith(b"\x89PNG") for name in media_parts(entries))


def test_the_same_media_twice_is_stored_once(tmp_path):
    prs = deck()
    shapes = prs.slides[0].shapes
    first = shapes.add_movie(MP4, 0, 0, EMU, EMU, mime_type="video/mp4")
    second = shapes.add_movie(MP4, EMU, 0, EMU, EMU, mime_type="video/mp4")
    again, path = reopened(prs, tmp_path)
    listed = again.slides[0].media
    assert listed[0].part_name == listed[1].part_name
    assert listed[0].poster_relationship_id != listed[1].poster_relationship_id
    assert len([n for n in media_parts(parts(path)) if "/media" in n[9:]]) == 1
    assert first.shape_id != second.shape_id


@pytest.mark.parametrize("name, mime, kind, content_type, suffix", [
    ("clip.MP4", None, "video", "video/mp4", ".mp4"),
    ("song.mp3", None, "audio", "audio/mpeg", ".mp3"),
    ("sound.wav", None, "audio", "audio/wav", ".wav"),
    ("movie.xyz", "video/mp4", "video", "video/mp4", ".xyz"),
    (None, "video/mp4", "video", "video/mp4", ".mp4"),
    (None, "video/x-flv", "video", "video/x-flv", ".bin"),
    (None, "Audio/MP4", "video", "Audio/MP4", ".bin"),
    (None, "video/quicktime", "video", "video/quicktime", ".mov"),
])
def test_content_type_and_kind_of_added_media(tmp_path, name, mime, kind, content_type, suffix):
    data = {"song.mp3": MP3, "sound.wav": WAV}.get(name, MP4)
    source = data
    if name is not None:
        source = tmp_path / name
        source.write_bytes(data)
        source = str(source)
    prs = deck()
    shape = prs.slides[0].shapes.add_movie(source, 0, 0, EMU, EMU, mime_type=mime)
    info = prs.slides[0].media[0]
    assert (info.kind, info.content_type) == (kind, content_type)
    assert info.part_name.endswith(suffix)
    assert shape.name == ("Video " if kind == "video" else "Audio ") + str(shape.shape_id)
    unsupported = [pair for pair in info.diagnostics if pair[0] == "unsupported_content_type"]
    assert unsupported == ([] if content_type.lower() in ("video/mp4", "audio/mpeg", "audio/wav", "audio/mp4")
                           else [("unsupported_content_type", content_type)])


@pytest.mark.parametrize("kwargs, error, message", [
    ({"movie_file": MP4}, ValueError, 'pass mime_type, such as "video/mp4", for media without a known extension'),
    ({"movie_file": MP4, "mime_type": "video/mp4; codecs=avc1"}, KavloError,
     "configure media failed: content type must be an explicit MIME value"),
    ({"movie_file": MP4, "mime_type": ""}, KavloError,
     "configure media failed: content type must be an explicit MIME value"),
    ({"movie_file": MP3, "mime_type": "video/mp4"}, KavloError,
     "configure media failed: media.mp4 bytes do not match video/mp4"),
    ({"movie_file": MP4, "mime_type": "video/mp4", "poster_frame_image": b"not an image"}, KavloError,
     "add media failed: poster image has unsupported image bytes"),
    ({"movie_file": MP4, "mime_type": "video/mp4", "width": 0}, KavloError,
     "add media failed: media width and height must be positive"),
    ({"movie_file": MP4, "mime_type": "video/mp4", "height": -5}, KavloError,
     "add media failed: media width and height must be positive"),
    ({"movie_file": MP4, "mime_type": "video/mp4", "left": "x"}, TypeError, None),
])
def test_add_movie_refusals_change_nothing(tmp_path, kwargs, error, message):
    prs = deck()
    before = prs.to_bytes() if hasattr(prs, "to_bytes") else None
    arguments = {"left": 0, "top": 0, "width": EMU, "height": EMU, **kwargs}
    shapes = prs.slides[0].shapes
    with pytest.raises(error) as info:
        shapes.add_movie(**arguments)
    if message is not None:
        assert str(info.value) == message
    assert len(shapes) == 1 and prs.slides[0].media == ()
    if before is not None:
        assert prs.to_bytes() == before


def test_unsafe_extensions_are_refused(tmp_path):
    prs = deck()
    for name, ok in [("a.mp4", True), ("b.abcdefghijklmnop", True), ("c.abcdefghijklmnopq", False), ("d.m p4", False),
                     ("e.", False)]:
        path = tmp_path / name
        path.write_bytes(MP4)
        if ok:
            prs.slides[0].shapes.add_movie(str(path), 0, 0, EMU, EMU, mime_type="video/mp4")
        else:
            with pytest.raises(KavloError, match="requires a safe filename extension"):
                prs.slides[0].shapes.add_movie(str(path), 0, 0, EMU, EMU, mime_type="video/mp4")


def test_movies_only_on_a_slide_s_own_shapes():
    prs = deck()
    with pytest.raises(ValueError, match="movies require a slide owner"):
        prs.slide_layouts[0].shapes.add_movie(MP4, 0, 0, EMU, EMU, mime_type="video/mp4")
    shapes = prs.slides[0].shapes
    group = shapes.add_group_shape()
    with pytest.raises(ValueError, match="a movie goes on the slide's own shapes, not in a group"):
        group.shapes.add_movie(MP4, 0, 0, EMU, EMU, mime_type="video/mp4")


def test_replace_media_swaps_the_file_and_drops_the_old_part(tmp_path):
    prs = deck()
    shape = prs.slides[0].shapes.add_movie(MP4, 0, 0, EMU, EMU, mime_type="video/mp4")
    old = prs.slides[0].media[0]
    prs.slides[0].replace_media(shape.shape_id, MP4_OTHER, mime_type="video/mp4")
    assert shape.shape_id == prs.slides[0].shapes[1].shape_id  # the handle stays valid
    new = prs.slides[0].media[0]
    assert new.part_name != old.part_name and new.poster_relationship_id == old.poster_relationship_id
    assert new.trigger == "on_click" and new.diagnostics == ()
    again, path = reopened(prs, tmp_path)
    assert again.slides[0].extract_media(shape.shape_id) == MP4_OTHER
    stored = media_parts(parts(path))
    assert old.part_name[1:] not in stored and new.part_name[1:] in stored


def test_replace_media_keeps_a_part_another_picture_uses(tmp_path):
    prs = deck()
    shapes = prs.slides[0].shapes
    first = shapes.add_movie(MP4, 0, 0, EMU, EMU, mime_type="video/mp4")
    second = shapes.add_movie(MP4, EMU, 0, EMU, EMU, mime_type="video/mp4")
    shared = prs.slides[0].media[0].part_name
    prs.slides[0].replace_media(first.shape_id, WAV, mime_type="audio/wav")
    listed = {m.shape_id: m for m in prs.slides[0].media}
    # A video replaced by audio stays a video shape.
    assert listed[first.shape_id].kind == "video" and listed[first.shape_id].content_type == "audio/wav"
    assert listed[second.shape_id].part_name == shared
    again, _ = reopened(prs, tmp_path)
    assert again.slides[0].extract_media(second.shape_id) == MP4
    assert again.slides[0].extract_media(first.shape_id) == WAV


def test_replace_media_refusals(tmp_path):
    prs = deck()
    box_id = prs.slides[0].shapes[0].shape_id
    with pytest.raises(KavloError) as info:
        prs.slides[0].replace_media(box_id, MP4, mime_type="video/mp4")
    assert str(info.value) == f"inspect media failed: shape id {box_id} is not a media picture"
    with pytest.raises(ValueError, match="pass mime_type"):
        prs.slides[0].replace_media(box_id, MP4)
    shape = prs.slides[0].shapes.add_movie(MP4, 0, 0, EMU, EMU, mime_type="video/mp4")
    with pytest.raises(KavloError, match="configure media failed: media.mp4 bytes do not match video/mp4"):
        prs.slides[0].replace_media(shape.shape_id, MP3, mime_type="video/mp4")
    with pytest.raises(OverflowError):
        prs.slides[0].replace_media(2 ** 32, MP4, mime_type="video/mp4")
    assert prs.slides[0].extract_media(shape.shape_id) == MP4


def test_remove_media_leaves_no_orphans(tmp_path):
    prs = deck()
    shapes = prs.slides[0].shapes
    video = shapes.add_movie(MP4, 0, 0, EMU, EMU, mime_type="video/mp4", poster_frame_image=png(2, 2))
    audio = shapes.add_movie(MP3, 0, 0, EMU, EMU, mime_type="audio/mpeg")
    prs.slides[0].remove_media(video.shape_id)
    with pytest.raises(StaleElementError, match="Slide.remove_media"):
        video.name
    assert [m.shape_id for m in prs.slides[0].media] == [audio.shape_id]
    prs.slides[0].remove_media(audio.shape_id)
    assert prs.slides[0].media == ()
    again, path = reopened(prs, tmp_path)
    entries = parts(path)
    assert media_parts(entries) == []
    slide = entries["ppt/slides/slide1.xml"].decode()
    assert "<p:timing" not in slide
    rels = entries["ppt/slides/_rels/slide1.xml.rels"].decode()
    assert "media" not in rels and "image" not in rels
    assert len(again.slides[0].shapes) == 1


def test_remove_media_refusals():
    prs = deck()
    box_id = prs.slides[0].shapes[0].shape_id
    with pytest.raises(ValueError, match="media shape is absent"):
        prs.slides[0].remove_media(999)
    with pytest.raises(KavloError) as info:
        prs.slides[0].remove_media(box_id)
    assert str(info.value) == f"inspect media failed: shape id {box_id} is not a media picture"
    with pytest.raises(KavloError, match="is not a media picture"):
        prs.slides[0].extract_media(999)
    assert len(prs.slides[0].shapes) == 1


# A media picture written by hand: `nv` inside p:nvPr, the blip's attributes.
def media_pic(shape_id: int, nv: str, blip: str = ' r:embed="rIdP"') -> str:
    return (f'<p:pic><p:nvPicPr><p:cNvPr id="{shape_id}" name="Media {shape_id}"/><p:cNvPicPr/>'
            f'<p:nvPr>{nv}</p:nvPr></p:nvPicPr><p:blipFill><a:blip{blip}/></p:blipFill>'
            '<p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="10" cy="10"/></a:xfrm></p:spPr></p:pic>')


P14 = 'xmlns:p14="http://schemas.microsoft.com/office/powerpoint/2010/main"'
EXT = '<p:extLst><p:ext uri="{DAA4B4D4-6D71-4841-9C94-3DE7FCFB9230}"><p14:media ' + P14 + ' r:embed="rIdM"/></p:ext></p:extLst>'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
OFFICE_MEDIA = "http://schemas.microsoft.com/office/2007/relationships/media"


def hand_deck(pics: str, rels: str, timing: str = "", media: dict[str, bytes] | None = None,
              content_types: str = "") -> kavlo.Presentation:
    data = decks.deck_bytes(1, shapes=0)
    data = decks.edit_part(data, "ppt/slides/slide1.xml",
                           lambda xml: decks.insert_before_close(xml, b"</p:spTree>", pics.encode()))
    if timing:
        data = decks.edit_part(data, "ppt/slides/slide1.xml",
                               lambda xml: decks.insert_before_close(xml, b"</p:sld>", timing.encode()))
    data = decks.edit_part(data, "ppt/slides/_rels/slide1.xml.rels",
                           lambda xml: decks.insert_before_close(xml, b"</Relationships>", rels.encode()))
    entries = decks.entries(data)
    for name, payload in (media or {}).items():
        entries[name] = payload
    types = entries["[Content_Types].xml"]
    for extension, kind in (("mp4", "video/mp4"), ("png", "image/png")):
        if f'Extension="{extension}"'.encode() not in types:
            types = decks.insert_before_close(types, b"</Types>",
                                              f'<Default Extension="{extension}" ContentType="{kind}"/>'.encode())
    entries["[Content_Types].xml"] = decks.insert_before_close(types, b"</Types>", content_types.encode())
    return kavlo.Presentation.from_bytes(decks.rezip(entries))


def rel(rid: str, kind: str, target: str, external: bool = False) -> str:
    mode = ' TargetMode="External"' if external else ""
    return f'<Relationship Id="{rid}" Type="{kind}" Target="{target}"{mode}/>'


POSTER = rel("rIdP", REL + "image", "../media/image9.png")
OCTET = '<Override PartName="/ppt/media/clip.bin" ContentType="application/octet-stream"/>'


def test_listing_reports_what_playback_lacks():
    pics = (media_pic(10, '<a:videoFile r:link="rIdV"/>' + EXT, blip="")
            + '<p:grpSp><p:nvGrpSpPr><p:cNvPr id="30" name="G"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>'
            + media_pic(31, '<a:videoFile r:link="rIdV"/>') + '</p:grpSp>')
    rels = (rel("rIdV", REL + "video", "../media/clip.bin") + rel("rIdM", OFFICE_MEDIA, "../media/clip.bin"))
    prs = hand_deck(pics, rels, media={"ppt/media/clip.bin": b"xx"}, content_types=OCTET)
    (info,) = prs.slides[0].media  # the grouped picture is not listed
    assert info.shape_id == 10 and info.part_name == "/ppt/media/clip.bin"
    assert info.diagnostics == (("missing_playback_timing", None),
                                ("unsupported_content_type", "application/octet-stream"),
                                ("missing_poster", None))
    assert (info.trigger, info.volume, info.looped, info.show_when_stopped) == ("on_click", 100000, False, False)
    with pytest.raises(KavloError, match="is not a media picture"):
        prs.slides[0].extract_media(31)


def test_listing_reads_the_media_node_and_commands():
    timing = ('<p:timing><p:tnLst><p:par><p:cTn id="1" dur="indefinite" restart="never" nodeType="tmRoot">'
              '<p:childTnLst><p:video><p:cMediaNode vol="50000" showWhenStopped="0"><p:cTn id="2" repeatCount="indefinite"/>'
              '<p:tgtEl><p:spTgt spid="10"/></p:tgtEl></p:cMediaNode></p:video>'
              '<p:par><p:cTn id="3" nodeType="clickEffect"><p:childTnLst><p:cmd type="call" cmd="spin(3)"><p:cBhvr>'
              '<p:cTn id="4" dur="1"/><p:tgtEl><p:spTgt spid="10"/></p:tgtEl></p:cBhvr></p:cmd></p:childTnLst>'
              '</p:cTn></p:par></p:childTnLst></p:cTn></p:par></p:tnLst></p:timing>')
    rels = (rel("rIdV", REL + "video", "../media/clip.mp4") + rel("rIdM", OFFICE_MEDIA, "../media/clip.mp4")
            + POSTER)
    prs = hand_deck(media_pic(10, '<a:videoFile r:link="rIdV"/>' + EXT), rels, timing,
                    media={"ppt/media/clip.mp4": MP4, "ppt/media/image9.png": png(1, 1)})
    (info,) = prs.slides[0].media
    assert (info.volume, info.looped, info.show_when_stopped, info.trigger) == (50000, True, False, "in_click_sequence")
    assert info.diagnostics == (("unsupported_playback_command", "spin(3)"),)
    assert info.content_type == "video/mp4"


def test_linked_media_has_a_target_and_no_bytes(tmp_path):
    rels = (rel("rIdV", REL + "video", "https://example.com/clip.mp4", external=True)
            + rel("rIdM", OFFICE_MEDIA, "https://example.com/clip.mp4", external=True) + POSTER)
    nv = ('<a:videoFile r:link="rIdV"/><p:extLst><p:ext uri="{DAA4B4D4-6D71-4841-9C94-3DE7FCFB9230}"><p14:media '
          + P14 + ' r:link="rIdM"/></p:ext></p:extLst>')
    prs = hand_deck(media_pic(10, nv), rels, media={"ppt/media/image9.png": png(1, 1)})
    (info,) = prs.slides[0].media
    assert (info.target, info.part_name, info.content_type) == ("https://example.com/clip.mp4", None, None)
    assert info.diagnostics == (("missing_playback_timing", None),)
    assert prs.slides[0].extract_media(10) is None
    prs.slides[0].replace_media(10, MP4, mime_type="video/mp4")
    info = prs.slides[0].media[0]
    assert info.target is None and info.part_name.endswith(".mp4")
    assert prs.slides[0].extract_media(10) == MP4


@pytest.mark.parametrize("rels, error, message", [
    ("", PackageError, "/ppt/slides/slide1.xml: relationship rIdM is missing"),
    (rel("rIdM", REL + "audio", "../media/clip.mp4"), PackageError,
     f"/ppt/slides/slide1.xml: relationship rIdM has type {REL}audio, expected {OFFICE_MEDIA}"),
    (rel("rIdM", OFFICE_MEDIA, "../media/none.mp4"), PackageError, "package part is missing: /ppt/media/none.mp4"),
])
def test_listing_fails_as_a_whole(rels, error, message):
    prs = hand_deck(media_pic(10, '<a:videoFile r:link="rIdV"/>' + EXT), rels,
                    media={"ppt/media/clip.mp4": MP4})
    with pytest.raises(error) as info:
        prs.slides[0].media
    assert str(info.value) == message


def test_remove_media_refuses_a_missing_poster_relationship():
    rels = rel("rIdV", REL + "video", "../media/clip.mp4") + rel("rIdM", OFFICE_MEDIA, "../media/clip.mp4")
    prs = hand_deck(media_pic(10, '<a:videoFile r:link="rIdV"/>' + EXT), rels, media={"ppt/media/clip.mp4": MP4})
    with pytest.raises(PackageError, match="relationship rIdP is missing"):
        prs.slides[0].remove_media(10)
    assert len(prs.slides[0].shapes) == 1


def test_remove_media_keeps_a_part_another_slide_reaches(tmp_path):
    prs = kavlo.Presentation.from_bytes(decks.deck_bytes(2, shapes=0))
    first = prs.slides[0].shapes.add_movie(MP4, 0, 0, EMU, EMU, mime_type="video/mp4")
    prs.slides[1].shapes.add_movie(MP4, 0, 0, EMU, EMU, mime_type="video/mp4")
    prs.slides[0].remove_media(first.shape_id)
    again, _ = reopened(prs, tmp_path)
    assert again.slides[0].media == ()
    assert again.slides[1].extract_media(again.slides[1].media[0].shape_id) == MP4


@pytest.mark.skipif(shutil.which("soffice") is None, reason="LibreOffice is not installed")
def test_libreoffice_converts_a_deck_with_media(tmp_path):
    prs = deck()
    prs.slides[0].shapes.add_movie(MP4, EMU, EMU, 4 * EMU, 3 * EMU, mime_type="video/mp4",
                                   poster_frame_image=png(4, 3))
    prs.slides[0].shapes.add_movie(MP3, 0, 0, EMU, EMU, mime_type="audio/mpeg")
    path = tmp_path / "media.pptx"
    prs.save(str(path))
    profile = tmp_path / "profile"
    done = run_outside_program(
        ["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", "pdf",
         "--outdir", str(tmp_path), str(path)], timeout=240)
    assert done.returncode == 0, done.stderr
    pdf = tmp_path / "media.pdf"
    assert pdf.exists() and pdf.read_bytes().startswith(b"%PDF")

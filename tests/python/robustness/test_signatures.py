"""Package signatures: Presentation.sign and Presentation.verify_signatures.

Keys and certificates are made for each test session with the openssl
command in a temporary folder; none is committed. The outside oracle is
xmlsec1, which verifies every signature kavlo writes, the relationship
transform and the manifest included.
"""
from __future__ import annotations

import base64
import hashlib
import io
import re
import shutil
import subprocess
import urllib.parse
import zipfile
from pathlib import Path

import pytest

import kavlo
from kavlo import PackageError

from decks import deck_bytes, entries, rezip

OPENSSL = shutil.which("openssl")
XMLSEC1 = shutil.which("xmlsec1")
needs_openssl = pytest.mark.skipif(OPENSSL is None, reason="the openssl command makes the test keys")

SIG_PART = "/_xmlsignatures/sig1.xml"
ORIGIN_TYPE = "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin"
MARKER_TYPE = "urn:kavlo:relationships/invalidated-package-signature"


def run_openssl(*args: str, cwd: Path) -> None:
    subprocess.run([OPENSSL, *args], cwd=cwd, check=True, capture_output=True)


class Material:
    """A key and its self-signed certificate, PEM and DER, in `folder`."""

    def __init__(self, folder: Path, newkey: list[str]):
        folder.mkdir()
        self.folder = folder
        run_openssl("req", "-x509", *newkey, "-nodes", "-keyout", "key.pem", "-out", "cert.pem",
                    "-subj", "/O=Example/CN=Signer", "-days", "2", cwd=folder)
        run_openssl("pkcs8", "-topk8", "-nocrypt", "-in", "key.pem", "-outform", "DER", "-out", "key.der",
                    cwd=folder)
        run_openssl("x509", "-in", "cert.pem", "-outform", "DER", "-out", "cert.der", cwd=folder)
        self.key_pem = (folder / "key.pem").read_bytes()
        self.key_der = (folder / "key.der").read_bytes()
        self.cert_pem = (folder / "cert.pem").read_bytes()
        self.cert_der = (folder / "cert.der").read_bytes()
        self.cert_path = folder / "cert.pem"

    def fingerprint(self) -> str:
        return ":".join(f"{b:02X}" for b in hashlib.sha256(self.cert_der).digest())


@pytest.fixture(scope="module")
def rsa(tmp_path_factory):
    if OPENSSL is None:
        pytest.skip("the openssl command makes the test keys")
    return Material(tmp_path_factory.mktemp("keys") / "rsa", ["-newkey", "rsa:2048"])


@pytest.fixture(scope="module")
def other_rsa(tmp_path_factory):
    if OPENSSL is None:
        pytest.skip("the openssl command makes the test keys")
    return Material(tmp_path_factory.mktemp("keys") / "other", ["-newkey", "rsa:2048"])


def deck(count: int = 2) -> kavlo.Presentation:
    return kavlo.Presentation.from_bytes(deck_bytes(count))


def signed(material: Material, count: int = 2) -> kavlo.Presentation:
    prs = deck(count)
    prs.sign(material.key_pem, material.cert_pem)
    return prs


def package_rels(data: bytes) -> str:
    return entries(data)["_rels/.rels"].decode()


# --- Signing ---------------------------------------------------------------

def test_a_deck_without_signatures_reports_none():
    assert deck().verify_signatures() == ()


@pytest.mark.parametrize("key_form,cert_form", [("pem", "pem"), ("der", "der"), ("pem", "der"), ("der", "pem")])
def test_sign_with_pem_and_der_in_every_combination(rsa, key_form, cert_form):
    prs = deck()
    report = prs.sign(getattr(rsa, f"key_{key_form}"), getattr(rsa, f"cert_{cert_form}"))
    assert list(report) == ["signature_part", "signer", "cryptographically_valid", "coverage_complete",
                            "covered_parts", "covered_relationships", "issues", "error"]
    assert report["signature_part"] == SIG_PART
    assert report["signer"] == {"subject": "CN=Signer,O=Example", "issuer": "CN=Signer,O=Example",
                                "serial_number": report["signer"]["serial_number"],
                                "sha256_fingerprint": rsa.fingerprint()}
    assert re.fullmatch(r"[0-9A-F]{2}(:[0-9A-F]{2})*", report["signer"]["serial_number"])
    assert report["cryptographically_valid"] is True
    assert report["coverage_complete"] is True
    assert report["issues"] == [] and report["error"] is None
    assert "/[Content_Types].xml" in report["covered_parts"]
    assert "/ppt/slides/slide1.xml" in report["covered_parts"]
    assert {"source_part": "/", "relationship_id": "rId1"} in report["covered_relationships"]
    assert prs.verify_signatures() == (report,)


def test_the_signature_part_holds_the_certificate_and_a_utc_time(rsa):
    data = signed(rsa).to_bytes()
    parts = entries(data)
    text = parts["_xmlsignatures/sig1.xml"].decode()
    assert text.startswith('<?xml version="1.0"?><ds:Signature xmlns:ds="http://www.w3.org/2000/09/xmldsig#"')
    assert f"<ds:X509Certificate>{base64.b64encode(rsa.cert_der).decode()}</ds:X509Certificate>" in text
    assert re.search(r"<mdssi:Value>\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ</mdssi:Value>", text)
    assert parts["_xmlsignatures/origin.sigs"] == b""
    assert 'Target="_xmlsignatures/origin.sigs"' in package_rels(data)
    assert 'Target="sig1.xml"' in parts["_xmlsignatures/_rels/origin.sigs.rels"].decode()


def test_signing_takes_the_unsaved_edits(rsa):
    prs = deck()
    prs.slides[0].shapes[0].text_frame.text = "changed before signing"
    report = prs.sign(rsa.key_pem, rsa.cert_pem)
    assert report["cryptographically_valid"] and report["coverage_complete"]
    assert b"changed before signing" in entries(prs.to_bytes())["ppt/slides/slide1.xml"]


def test_a_deck_with_a_web_link_signs_its_external_relationship(rsa):
    prs = deck()
    prs.slides[0].shapes[0].click_action.hyperlink.address = "https://example.com/?a=1&b=2"
    report = prs.sign(rsa.key_pem, rsa.cert_pem)
    assert report["cryptographically_valid"] and report["coverage_complete"], report["issues"]
    again = kavlo.Presentation.from_bytes(prs.to_bytes()).verify_signatures()
    assert again[0]["cryptographically_valid"] and again[0]["coverage_complete"]


@pytest.mark.parametrize("which", ["private_key", "certificate"])
@pytest.mark.parametrize("value", [bytearray(b"x"), memoryview(b"x"), "text", None])
def test_arguments_must_be_bytes(rsa, which, value):
    args = {"private_key": rsa.key_pem, "certificate": rsa.cert_pem, which: value}
    prs = deck()
    with pytest.raises(TypeError) as info:
        prs.sign(**args)
    assert f"while processing '{which}'" in getattr(info.value, "__notes__", [])
    assert prs.verify_signatures() == ()


def test_refusals_name_the_material_and_leave_the_deck_unsigned(rsa, other_rsa, tmp_path):
    ec = Material(tmp_path / "ec", ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"])
    small = Material(tmp_path / "small", ["-newkey", "rsa:1024"])
    rsa1 = (tmp_path / "small" / "key.pem").read_bytes().replace(b"PRIVATE KEY", b"RSA PRIVATE KEY")
    cases = [
        (ec.key_pem, ec.cert_pem, "unsupported digital signature key algorithm: 1.2.840.10045.2.1"),
        (small.key_pem, small.cert_pem,
         "invalid signing key: RSA key of 1024 bits is outside the accepted 2048 to 8192 bits"),
        (other_rsa.key_pem, rsa.cert_pem, "invalid signing key: private key does not match certificate"),
        (b"", rsa.cert_pem, "invalid signing key: signing material must contain between 1 byte and 1 MiB"),
        (rsa.key_pem, b"x" * 1_048_577,
         "invalid signing certificate: signing material must contain between 1 byte and 1 MiB"),
        (rsa1, rsa.cert_pem, "invalid signing key: expected exactly one matching unencrypted PEM block"),
        (rsa.key_pem, rsa.cert_pem + rsa.cert_pem, "invalid signing certificate: invalid padded PEM base64"),
        (b"-----BEGIN PRIVATE KEY-----\xc3\xa9", rsa.cert_pem, "invalid signing key: PEM framing must be ASCII"),
    ]
    for key, cert, message in cases:
        prs = deck()
        before = prs.to_bytes()
        # Material that is no usable certificate or key is the caller's
        # mistake (ValueError); a key of an algorithm kavlo does not sign with
        # is a PackageError, as the same key met in a signed deck is.
        kind = PackageError if message.startswith("unsupported") else ValueError
        with pytest.raises(kind) as info:
            prs.sign(key, cert)
        assert type(info.value) is kind
        assert str(info.value) == message
        assert prs.to_bytes() == before


def test_signing_twice_is_refused_and_keeps_the_first_signature(rsa):
    prs = signed(rsa)
    with pytest.raises(PackageError) as info:
        prs.sign(rsa.key_pem, rsa.cert_pem)
    assert str(info.value) == ("digital signature creation failed: "
                               "unsigned package contains a digital-signature relationship from /")
    (report,) = prs.verify_signatures()
    assert report["cryptographically_valid"] and report["coverage_complete"]


# --- A signed deck over time -------------------------------------------------

def test_a_signed_deck_whose_application_counts_are_stale_keeps_its_signed_bytes(rsa):
    parts = entries(deck_bytes(3))
    parts["docProps/app.xml"] = parts["docProps/app.xml"].replace(b"<Slides>3</Slides>", b"<Slides>0</Slides>")
    prs = kavlo.Presentation.from_bytes(rezip(parts))
    prs.sign(rsa.key_pem, rsa.cert_pem)
    signed_bytes = prs.to_bytes()
    assert b"<Slides>0</Slides>" in entries(signed_bytes)["docProps/app.xml"]
    reopened = kavlo.Presentation.from_bytes(signed_bytes)
    assert entries(reopened.to_bytes()) == entries(signed_bytes)
    (report,) = reopened.verify_signatures()
    assert report["cryptographically_valid"] and report["coverage_complete"]
    # An edit invalidates the signature; the counts then come up to date.
    reopened.slides[0].hidden = True
    edited = entries(reopened.to_bytes())
    assert MARKER_TYPE in edited["_rels/.rels"].decode()
    assert b"<Slides>3</Slides>" in edited["docProps/app.xml"]


def test_a_signed_deck_reopens_intact_and_saves_without_a_marker(rsa, tmp_path):
    path = tmp_path / "signed.pptx"
    signed(rsa).save(path)
    reopened = kavlo.Presentation(path)
    (report,) = reopened.verify_signatures()
    assert report["cryptographically_valid"] and report["coverage_complete"] and report["issues"] == []
    data = reopened.to_bytes()
    assert MARKER_TYPE not in package_rels(data)
    assert data == path.read_bytes()


def test_an_edit_invalidates_the_signature_and_saving_marks_it(rsa, tmp_path):
    path = tmp_path / "signed.pptx"
    signed(rsa).save(path)
    prs = kavlo.Presentation(path)
    prs.slides[0].shapes[0].text_frame.text = "edited after signing"
    data = prs.to_bytes()
    rels = package_rels(data)
    marker = re.search(rf'<Relationship Id="(\w+)" Type="{re.escape(MARKER_TYPE)}" '
                       rf'Target="_xmlsignatures/origin.sigs"', rels)
    assert marker, rels
    # The signature parts are kept exactly as they were.
    assert entries(data)["_xmlsignatures/sig1.xml"] == entries(path.read_bytes())["_xmlsignatures/sig1.xml"]
    (report,) = prs.verify_signatures()
    assert report["cryptographically_valid"] is False
    assert report["coverage_complete"] is False
    kinds = [issue["kind"] for issue in report["issues"]]
    assert "changed_reference" in kinds
    assert {"kind": "uncovered_relationship",
            "details": {"source_part": "/", "relationship_id": marker.group(1)}} in report["issues"]
    # Reopened, the deck still says its signature is invalidated.
    reopened = kavlo.Presentation.from_bytes(data)
    assert package_rels(reopened.to_bytes()).count(MARKER_TYPE) == 1


def marker_id(prs: kavlo.Presentation) -> str:
    """The Id of the invalidation marker the deck is written with."""
    return re.search(rf'Id="(\w+)" Type="{re.escape(MARKER_TYPE)}"', package_rels(prs.to_bytes())).group(1)


def test_one_changed_byte_of_a_slide_is_reported(rsa):
    data = signed(rsa).to_bytes()
    tampered = kavlo.Presentation.from_bytes(
        rezip({**entries(data), "ppt/slides/slide2.xml": entries(data)["ppt/slides/slide2.xml"].replace(
            b"box 0", b"box 9", 1)}))
    (report,) = tampered.verify_signatures()
    assert report["cryptographically_valid"] is False
    # Unedited, the deck is written, and verified, as it came: without the
    # invalidation marker, which only an edit adds.
    assert MARKER_TYPE not in package_rels(tampered.to_bytes())
    (changed,) = report["issues"]
    assert changed["kind"] == "changed_reference"
    assert changed["details"]["uri"] == ("/ppt/slides/slide2.xml?ContentType="
                                         "application/vnd.openxmlformats-officedocument.presentationml.slide+xml")
    assert set(changed["details"]) == {"uri", "expected_digest", "actual_digest"}
    assert changed["details"]["expected_digest"] != changed["details"]["actual_digest"]


def test_a_broken_signature_part_gets_a_report_with_its_error(rsa):
    parts = entries(signed(rsa).to_bytes())
    parts["_xmlsignatures/sig2.xml"] = b"<ds:Signature xmlns:ds='http://www.w3.org/2000/09/xmldsig#'/>"
    parts["_xmlsignatures/_rels/origin.sigs.rels"] = parts["_xmlsignatures/_rels/origin.sigs.rels"].replace(
        b"</Relationships>",
        b'<Relationship Id="rId99" Type="http://schemas.openxmlformats.org/package/2006/relationships/'
        b'digital-signature/signature" Target="sig2.xml"/></Relationships>')
    first, second = kavlo.Presentation.from_bytes(rezip(parts)).verify_signatures()
    assert first["signature_part"] == SIG_PART and first["error"] is None
    assert first["cryptographically_valid"] is True
    assert second["signature_part"] == "/_xmlsignatures/sig2.xml"
    assert second["error"] == ("invalid digital signature XML: missing "
                               "{http://www.w3.org/2000/09/xmldsig#}SignedInfo")
    assert second["signer"] is None and second["cryptographically_valid"] is False


# --- The outside oracle -------------------------------------------------------

def xmlsec_verify(data: bytes, folder: Path, cert: Path) -> subprocess.CompletedProcess:
    """xmlsec1 --verify of the signature part of the package `data`, every
    manifest reference mapped to the file of the part it names.

    xmlsec1 1.2 keeps the white space between the elements of a relationship
    part in its relationship transform output, which the transform removes;
    the relationship parts are given to it without that white space, which
    changes nothing the transform selects."""
    folder.mkdir()
    with zipfile.ZipFile(io.BytesIO(data)) as zf:
        zf.extractall(folder)
    for rels in folder.rglob("*.rels"):
        rels.write_bytes(re.sub(rb">\s+<", b"><", rels.read_bytes()))
    signature = folder / "_xmlsignatures" / "sig1.xml"
    text = signature.read_text()
    maps = []
    for uri in sorted(set(re.findall(r'URI="(/[^"]*)"', text))):
        path = urllib.parse.unquote(uri.split("?", 1)[0]).lstrip("/")
        maps += [f"--url-map:{urllib.parse.unquote(uri)}", str(folder / path)]
    return subprocess.run(
        [XMLSEC1, "--verify", "--id-attr:Id", "http://www.w3.org/2000/09/xmldsig#:Object",
         "--pubkey-cert-pem", str(cert), "--enabled-reference-uris", "same-doc,local,remote",
         "--print-debug", *maps, str(signature)],
        capture_output=True, text=True)


def reference_statuses(debug: str) -> dict[str, str]:
    """The status xmlsec1 gives each reference, by URI."""
    out = {}
    for block in debug.split("= REFERENCE VERIFICATION CONTEXT")[1:]:
        uri = re.search(r'== URI: "([^"]*)"', block)
        status = re.search(r"== Status: (\w+)", block)
        if uri and status:
            out[uri.group(1)] = status.group(1)
    return out


@pytest.mark.skipif(XMLSEC1 is None, reason="xmlsec1 (Debian package xmlsec1) is the outside verifier")
def test_xmlsec1_verifies_every_signature_kavlo_writes(rsa, tmp_path):
    prs = deck(3)
    # An external relationship too; xmlsec1 1.2 does not escape "&" in the
    # transform output, so the address has none.
    prs.slides[0].shapes[0].click_action.hyperlink.address = "https://example.com/page?x=1"
    prs.sign(rsa.key_der, rsa.cert_der)
    data = prs.to_bytes()
    result = xmlsec_verify(data, tmp_path / "signed", rsa.cert_path)
    assert result.returncode == 0, result.stdout + result.stderr
    statuses = reference_statuses(result.stdout)
    manifest = [uri for uri in statuses if uri.startswith("/")]
    assert any(uri.startswith("/_rels/.rels") for uri in manifest)
    assert any(uri.startswith("/ppt/slides/_rels/slide1.xml.rels") for uri in manifest)
    assert any(uri.startswith("/%5BContent_Types%5D.xml") for uri in manifest)
    assert "#idPackageObject" in statuses
    assert all(status == "succeeded" for status in statuses.values()), statuses
    assert "SignedInfo References (ok/all): 1/1" in result.stderr


@pytest.mark.skipif(XMLSEC1 is None, reason="xmlsec1 (Debian package xmlsec1) is the outside verifier")
def test_xmlsec1_and_kavlo_both_see_a_changed_slide(rsa, tmp_path):
    data = signed(rsa, 3).to_bytes()
    parts = entries(data)
    parts["ppt/slides/slide3.xml"] = parts["ppt/slides/slide3.xml"].replace(b"box 0", b"box 9", 1)
    tampered = rezip(parts)
    result = xmlsec_verify(tampered, tmp_path / "tampered", rsa.cert_path)
    statuses = reference_statuses(result.stdout)
    bad = {uri for uri, status in statuses.items() if status != "succeeded"}
    assert {uri.split("?")[0] for uri in bad} == {"/ppt/slides/slide3.xml"}, statuses
    (report,) = kavlo.Presentation.from_bytes(tampered).verify_signatures()
    changed = [issue["details"]["uri"].split("?")[0] for issue in report["issues"]
               if issue["kind"] == "changed_reference"]
    assert changed == ["/ppt/slides/slide3.xml"]

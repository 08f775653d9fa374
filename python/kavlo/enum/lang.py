"""Language identifiers.

:class:`MSO_LANGUAGE_ID` holds Office's language ids (their values are the
Windows LCIDs) with the BCP-47 tag each one stands for.  A run's language is
stored in the document as a tag such as "en-US"; :func:`_from_tag` and
:func:`_to_tag` convert between that text and what ``Font.language_id``
shows to and accepts from Python.
"""

from __future__ import annotations

from typing import Dict, Optional, Union

from kavlo.enum import BaseEnum

__all__ = ["MSO_LANGUAGE_ID"]


class MSO_LANGUAGE_ID(BaseEnum):
    """Office language ids.  ``xml_value`` is the language tag; NONE and MIXED have none."""

    MIXED = (-2, None, "More than one language in the selection.")
    NONE = (0, None, "No language.")

    ARABIC = (1025, "ar-SA", "Arabic (Saudi Arabia)")
    CHINESE_TRADITIONAL = (1028, "zh-TW", "Chinese (Taiwan)")
    CZECH = (1029, "cs-CZ", "Czech")
    DANISH = (1030, "da-DK", "Danish")
    GERMAN = (1031, "de-DE", "German (Germany)")
    GREEK = (1032, "el-GR", "Greek")
    ENGLISH_US = (1033, "en-US", "English (United States)")
    FINNISH = (1035, "fi-FI", "Finnish")
    FRENCH = (1036, "fr-FR", "French (France)")
    HEBREW = (1037, "he-IL", "Hebrew")
    ITALIAN = (1040, "it-IT", "Italian (Italy)")
    JAPANESE = (1041, "ja-JP", "Japanese")
    KOREAN = (1042, "ko-KR", "Korean")
    DUTCH = (1043, "nl-NL", "Dutch (Netherlands)")
    NORWEGIAN_BOKMOL = (1044, "nb-NO", "Norwegian (Bokmål)")
    POLISH = (1045, "pl-PL", "Polish")
    BRAZILIAN_PORTUGUESE = (1046, "pt-BR", "Portuguese (Brazil)")
    PORTUGUESE_BRAZIL = 1046  # alias of BRAZILIAN_PORTUGUESE
    RUSSIAN = (1049, "ru-RU", "Russian")
    SWEDISH = (1053, "sv-SE", "Swedish (Sweden)")
    THAI = (1054, "th-TH", "Thai")
    TURKISH = (1055, "tr-TR", "Turkish")
    UKRAINIAN = (1058, "uk-UA", "Ukrainian")
    HINDI = (1081, "hi-IN", "Hindi")
    CHINESE_SIMPLIFIED = (2052, "zh-CN", "Chinese (People's Republic of China)")
    ENGLISH_UK = (2057, "en-GB", "English (United Kingdom)")
    PORTUGUESE = (2070, "pt-PT", "Portuguese (Portugal)")
    ENGLISH_AUS = (3081, "en-AU", "English (Australia)")
    SPANISH = (3082, "es-ES", "Spanish (Spain, modern sort)")
    FRENCH_CANADIAN = (3084, "fr-CA", "French (Canada)")
    ENGLISH_CANADIAN = (4105, "en-CA", "English (Canada)")


def _fold(text: str) -> str:
    # Case-insensitive matching over ASCII only: str.lower() would also fold
    # characters such as KELVIN SIGN to "k", which would let a non-ASCII tag
    # match an ASCII one.
    return text.lower() if text.isascii() else text


_BY_FOLDED_TAG: Dict[str, MSO_LANGUAGE_ID] = {}
for _member in MSO_LANGUAGE_ID:
    if _member.xml_value is not None:
        _BY_FOLDED_TAG.setdefault(_fold(_member.xml_value), _member)
del _member

_TAG_CHARS = frozenset("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-")


def _from_tag(tag: Optional[str]) -> Union[MSO_LANGUAGE_ID, str, None]:
    """Map a stored language tag to what ``Font.language_id`` returns.

    A known tag (matched without regard to ASCII case) gives its
    :class:`MSO_LANGUAGE_ID` member, an unknown tag comes back unchanged,
    and None (no language stored) gives None.
    """
    if tag is None:
        return None
    if not isinstance(tag, str):
        raise TypeError(f"language tag must be a str or None, got {type(tag).__name__}")
    return _BY_FOLDED_TAG.get(_fold(tag), tag)


def _to_tag(value: Union[MSO_LANGUAGE_ID, str, None]) -> Optional[str]:
    """Map a value assigned to ``Font.language_id`` to the tag to store.

    An :class:`MSO_LANGUAGE_ID` member gives its tag (NONE gives None, which
    removes the language); a str is checked to be a non-empty run of ASCII
    letters, digits and hyphens and returned as it is; None stays None.
    """
    if value is None:
        return None
    if isinstance(value, MSO_LANGUAGE_ID):
        if value is MSO_LANGUAGE_ID.NONE:
            return None
        if value.xml_value is None:
            raise ValueError(f"MSO_LANGUAGE_ID.{value.name} cannot be assigned as a language")
        return value.xml_value
    if isinstance(value, str):
        if not value or not _TAG_CHARS.issuperset(value):
            raise ValueError(
                'language_id must be an MSO_LANGUAGE_ID member or a tag such as "en-US", '
                f"got {value!r}"
            )
        return str(value)
    raise TypeError(
        "language_id must be an MSO_LANGUAGE_ID member, a language tag str or None, "
        f"got {type(value).__name__}"
    )

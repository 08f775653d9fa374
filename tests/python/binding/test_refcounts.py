"""Handles own exactly what they should: no reference or memory is left behind.

Every handle holds a strong reference to its presentation and shares the
owner tokens of the presentation's owner table. Making and dropping many
handles, through every path (indexing, slices, iteration, errors, stale
handles), must give all of that back.
"""
import gc
import os
import sys
import tracemalloc

import pytest

import kavlo

import decks

ROUNDS = 100_000
# Python-level allocations that may remain after ROUNDS handles (free lists,
# interned strings, caches of the interpreter); a leak of one small object
# per handle would be several MiB.
TRACEMALLOC_SLACK = 256 * 1024
# Resident memory growth tolerated over ROUNDS handles; a leak of 32 bytes
# of native memory per handle would exceed it.
RSS_SLACK = 3 * 1024 * 1024


def sanitized():
    """Whether a sanitizer runtime is loaded: its quarantine holds freed memory."""
    try:
        with open("/proc/self/maps") as maps:
            return any("libasan" in line or "libtsan" in line for line in maps)
    except OSError:
        return False


def rss_bytes():
    if sanitized():
        return None
    try:
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
    except (OSError, ValueError):
        return None


def owned_references(prs):
    """Reference counts that a leaked handle would raise."""
    counts = [sys.getrefcount(prs)]
    for name in ("Slide", "SlideLayout", "SlideMaster", "SlideCollection", "SlideLayoutCollection",
                 "SlideMasterCollection", "Presentation"):
        counts.append(sys.getrefcount(getattr(kavlo, name)))
    return counts


def churn(action, rounds):
    for _ in range(rounds):
        action()


def check_no_growth(prs, action, rounds=ROUNDS):
    churn(action, min(1000, rounds))  # warm caches, type objects and free lists
    gc.collect()
    refs_before = owned_references(prs)
    total_before = sys.gettotalrefcount() if hasattr(sys, "gettotalrefcount") else None
    rss_before = rss_bytes()
    churn(action, rounds)
    gc.collect()
    rss_after = rss_bytes()
    assert owned_references(prs) == refs_before
    if total_before is not None:
        # A debug interpreter counts every reference; allow the loop's own
        # bookkeeping a little room.
        assert sys.gettotalrefcount() - total_before < 100
    if rss_before is not None and rss_after is not None:
        assert rss_after - rss_before < RSS_SLACK

    # Python-level allocations, measured apart: tracing has memory of its own.
    tracemalloc.start()
    try:
        start, _ = tracemalloc.get_traced_memory()
        churn(action, rounds)
        gc.collect()
        end, _ = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert end - start < TRACEMALLOC_SLACK


@pytest.fixture(scope="module")
def prs():
    return decks.open_deck(5, shapes=2)


@pytest.mark.parametrize("action", [
    lambda prs: prs.slides[0],
    lambda prs: prs.slides[-1].slide_id,
    lambda prs: prs.slides[3].hidden,
    lambda prs: prs.slide_layouts[7],
    lambda prs: prs.slide_layouts[-1] == prs.slide_layouts[10],
    lambda prs: prs.slide_master,
    lambda prs: prs.slide_masters[0] != prs.slide_master,
    lambda prs: len(prs.slides),
], ids=["slide", "slide_id", "hidden", "layout", "layout_eq", "master", "master_ne", "len"])
def test_making_and_dropping_handles_leaves_nothing(prs, action):
    check_no_growth(prs, lambda: action(prs))


def test_slices_and_iterators_leave_nothing(prs):
    def action():
        prs.slides[::-1]
        for _slide in prs.slides:
            pass
        list(prs.slide_layouts)
        tuple(prs.slide_masters)
        prs.slide_master.slide_layouts
    check_no_growth(prs, action, rounds=ROUNDS // 20)


def test_errors_leave_nothing(prs):
    other = decks.open_deck(1)
    foreign = other.slides[0]

    def action():
        for call, error in ((lambda: prs.slides[99], IndexError),
                            (lambda: prs.slides["x"], TypeError),
                            (lambda: prs.slides.remove(foreign), ValueError),
                            (lambda: prs.slides.move(0, 99), IndexError),
                            (lambda: prs.slide_layouts.index(other.slide_layouts[0]), ValueError),
                            (lambda: prs.slides._sldIdLst, NotImplementedError)):
            try:
                call()
            except error:
                pass
    check_no_growth(prs, action, rounds=ROUNDS // 10)


def test_stale_handles_leave_nothing():
    deck = decks.open_deck(3)
    gone = deck.slides[1]
    deck.slides.remove(gone)

    def action():
        try:
            gone.slide_id
        except kavlo.StaleElementError:
            pass
    check_no_growth(deck, action)


def test_handles_keep_their_presentation_alive():
    deck = decks.open_deck(2)
    base = sys.getrefcount(deck)
    slide = deck.slides[1]
    layout = deck.slide_layouts[2]
    master = deck.slide_master
    assert sys.getrefcount(deck) == base + 3
    del deck
    gc.collect()
    assert slide.slide_id == decks.FIRST_SLIDE_ID + 1
    assert layout.name == "Section Header"
    assert master.slide_layouts[2] == layout


def test_edits_release_the_old_document_state():
    deck = decks.open_deck(3)
    check_no_growth(deck, lambda: deck.slides.move(0, 2), rounds=2000)

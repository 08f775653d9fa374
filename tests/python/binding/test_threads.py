"""Claims on a presentation seen from several threads.

`Presentation.validate` holds a shared claim on its presentation while it
runs without the interpreter lock. Meanwhile another thread may read that
presentation, but a mutating call on it fails at once instead of waiting;
other presentations are not affected at all.

The tests do not depend on timing: the main thread keeps trying the
conflicting call, yielding the interpreter lock between tries, until one
try lands while a validation runs (bounded by a number of attempts).
"""
import sys
import threading
import time

import pytest

import decks

MAX_ATTEMPTS = 10_000


@pytest.fixture(autouse=True)
def fast_switching():
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    yield
    sys.setswitchinterval(old)


class Validator:
    """Calls `prs.validate()` over and over on another thread until stopped."""

    def __init__(self, prs):
        self.prs = prs
        self.stop = threading.Event()
        self.started = threading.Event()
        self.runs = 0
        self.error = None
        self.thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        self.started.set()
        try:
            while not self.stop.is_set():
                self.prs.validate()
                self.runs += 1
        except BaseException as exc:  # reported by __exit__
            self.error = exc

    def __enter__(self):
        self.thread.start()
        self.started.wait()
        return self

    def __exit__(self, *exc_info):
        self.stop.set()
        self.thread.join()
        if self.error is not None:
            raise AssertionError(f"validate failed on its thread: {self.error!r}") from self.error


def first_conflict(attempt, alongside):
    """Calls `alongside()` then `attempt()` until `attempt` raises; returns that error.

    `alongside` must never raise. Between tries the interpreter lock is
    given up so that the validating thread can start its next call.
    """
    for _ in range(MAX_ATTEMPTS):
        alongside()
        try:
            attempt()
        except Exception as exc:  # the conflict under test
            return exc
        time.sleep(0)
    pytest.fail(f"no conflicting claim observed in {MAX_ATTEMPTS} attempts")


def big_deck():
    return decks.open_deck(300, shapes=5)


def ids(prs):
    return [slide.slide_id for slide in prs.slides]


def test_setter_conflicts_with_a_running_validate_and_others_proceed():
    prs, other = big_deck(), decks.open_deck(3)
    width = int(prs.slide_width)
    other_width = int(other.slide_width)
    last_id = decks.FIRST_SLIDE_ID + 299
    counts = {"alongside": 0}

    def alongside():
        # Another presentation: reads and edits go through.
        other.slide_width = other_width + 12700 * (counts["alongside"] % 2)
        other.slides.move(0, 2)
        # The validated presentation: reads share its claim.
        assert len(prs.slides) == 300
        assert prs.slides[-1].slide_id == last_id
        counts["alongside"] += 1

    def attempt():
        prs.slide_width = width

    with Validator(prs):
        error = first_conflict(attempt, alongside)
    assert type(error) is RuntimeError
    assert str(error) == "Already borrowed"
    # Once validation stopped, the claim is free again.
    prs.slide_width = width + 12700
    assert int(prs.slide_width) == width + 12700
    assert counts["alongside"] >= 1
    assert len(ids(other)) == 3


def test_structural_edit_conflict_changes_nothing():
    prs = big_deck()
    expected = ids(prs)
    kept = prs.slides[0]

    def attempt():
        prs.slides.move(0, 1)
        expected[0], expected[1] = expected[1], expected[0]

    with Validator(prs):
        error = first_conflict(attempt, lambda: None)
    assert str(error).startswith("Already borrowed")
    assert ids(prs) == expected
    assert kept.slide_id == decks.FIRST_SLIDE_ID
    # The failed edit released everything it took.
    prs.slides.move(0, 1)
    expected[0], expected[1] = expected[1], expected[0]
    assert ids(prs) == expected


def test_handle_setter_conflict_changes_nothing():
    prs = big_deck()
    slide = prs.slides[5]

    def attempt():
        slide.hidden = False

    with Validator(prs):
        error = first_conflict(attempt, lambda: None)
    assert str(error).startswith("Already borrowed")
    assert slide.hidden is False
    slide.hidden = True
    assert prs.slides[5].hidden is True


def test_validations_on_two_presentations_run_side_by_side():
    first, second = big_deck(), big_deck()
    with Validator(first) as a, Validator(second) as b:
        for _ in range(MAX_ATTEMPTS):
            if (a.runs >= 2 and b.runs >= 2) or not (a.thread.is_alive() and b.thread.is_alive()):
                break
            assert len(first.slides) == len(second.slides) == 300
            time.sleep(0)
    assert a.runs >= 2 and b.runs >= 2
    assert isinstance(first.validate(), tuple)


def test_presentations_made_on_one_thread_and_dropped_on_another_stay_sound():
    """A presentation's records may be made by one thread and let go by
    another: presentations cross between threads both ways, with edits on
    each side while others run, and every saved deck reads back with the
    text its last edit gave it."""
    import kavlo

    data = decks.deck_bytes(40, shapes=3)
    handed = []
    lock = threading.Lock()
    errors = []

    def worker(k):
        try:
            for round_ in range(6):
                prs = kavlo.Presentation.from_bytes(data)
                assert prs.replace_text("box", f"w{k}r{round_}") == 120
                with lock:
                    handed.append((f"w{k}r{round_}", prs))
                mine = None
                with lock:
                    if handed:
                        mine = handed.pop(0)
                if mine is not None:
                    word, other = mine
                    assert other.replace_text(word, word + "x") == 120
                    saved = kavlo.Presentation.from_bytes(other.to_bytes())
                    assert saved.replace_text(word + "x", "box") == 120
                    del other, saved
        except BaseException as exc:  # reported below
            errors.append(exc)

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors
    # What the threads left, edited and dropped here after they ended.
    for word, prs in handed:
        assert prs.replace_text(word, "box") == 120
        assert b"box" in decks.slide_part_xml(prs.to_bytes(), 1)
    handed.clear()
    prs = kavlo.Presentation.from_bytes(data)
    assert prs.replace_text("box", "cell") == 120

"""The tests' one time scale. A deadline a test waits for is a ceiling for a
hang ("this never came", "this hangs"), never the time a thing is expected to
take: it is written as on a quiet machine and stretched by the scale that
ctest hands every test in KITSH_TEST_TIME_SCALE (larger in the sanitizer
trees, raised on a slow machine). Tests that start or connect something over
and over take that many times fewer rounds, so that a slower tree stays
within its ceiling."""

import os


def _scale() -> int:
    try:
        value = int(os.environ.get("KITSH_TEST_TIME_SCALE") or 1)
    except ValueError:
        return 1
    return max(value, 1)


TIME_SCALE = _scale()


def scaled(seconds: float) -> float:
    """A hang ceiling of `seconds` on a quiet machine."""
    return seconds * TIME_SCALE


def rounds(count: int) -> int:
    """`count` rounds on a quiet machine; at least one."""
    return max(count // TIME_SCALE, 1)

"""The recording formats and the frame with its delay, declared only on the test-only module when it asks."""

import pytest

import zastpy
import zastpy_testing as testing
from zastpy import ImageData, ImageDataType


def frame(data, width, height):
    image = ImageData.__new__(ImageData)
    image.__setstate__((ImageDataType.POST_IGC, bytes(data), width, height))
    return image


@pytest.fixture(scope="module")
def recording():
    testing.registerVideoRecording()
    return testing


def test_the_format_table_is_filled_at_load():
    assert testing.videoRecorderTypeRows() == [(0, "FFV1 Lossless", "FFV1_LOSSLESS"), (1, "Raw Frames", "RAW_FRAMES")]


def test_importing_zastpy_declares_neither_name(recording):
    assert not hasattr(zastpy, "VideoRecorderType")
    assert not hasattr(zastpy, "FrameWithDelay")
    assert not hasattr(zastpy, "FFV1_LOSSLESS")


def test_registration_declares_a_strict_enumeration_and_a_class_without_constructor(recording):
    kind = recording.VideoRecorderType
    assert [(int(m), n) for n, m in kind.__members__.items()] == [(0, "FFV1_LOSSLESS"), (1, "RAW_FRAMES")]
    assert recording.FFV1_LOSSLESS is kind.FFV1_LOSSLESS and recording.RAW_FRAMES is kind.RAW_FRAMES
    assert kind.FFV1_LOSSLESS != 0
    with pytest.raises(TypeError):
        kind.FFV1_LOSSLESS < kind.RAW_FRAMES
    with pytest.raises(TypeError):
        recording.FrameWithDelay(frame([1, 2, 3, 4], 2, 2), 5)

    classes = (kind, recording.FrameWithDelay, recording.FFV1_LOSSLESS)
    recording.registerVideoRecording()
    assert (recording.VideoRecorderType, recording.FrameWithDelay, recording.FFV1_LOSSLESS) == classes
    assert list(recording.VideoRecorderType.__members__) == ["FFV1_LOSSLESS", "RAW_FRAMES"]


@pytest.mark.parametrize("delay", [0, 40, 2**32 - 1])
def test_a_frame_keeps_its_delay_and_gives_a_new_copy_of_its_image_each_time(recording, delay):
    original = frame([1, 2, 3, 4], 2, 2)
    made = recording.makeFrameWithDelay(original, delay)
    assert isinstance(made, recording.FrameWithDelay)
    assert made.getDelayInMilliseconds() == delay
    first, second = made.getImageData(), made.getImageData()
    assert isinstance(first, ImageData)
    assert first is not second and first is not original
    assert first.__getstate__() == second.__getstate__() == original.__getstate__()

import pytest

import zastpy_testing as testing
from zastpy_testing import TCSI_STATUS, TCSIPacket


def frame(packet_id, command, address, payload):
    data = [0xA0 | packet_id, command] + list(address.to_bytes(4, "little")) + [len(payload)] + list(payload)
    return data + [sum(data) & 0xFF]


def test_read_request_bytes():
    packet = TCSIPacket.createReadRequest(1, 0x0C, 4)
    assert packet.getPacketData() == [0xA1, 0x80, 0x0C, 0, 0, 0, 1, 4, 0x32]
    assert packet.validateAsRequest()
    assert not packet.validateAsResponse(0x0C)
    assert packet.getPacketId() == 1
    assert packet.getExpectedDataSize() == 1
    assert packet.getPayloadData() == [4]
    assert str(packet) == "0xA1 0x80 0x0C 0x00 0x00 0x00 0x01 0x04 0x32 "


@pytest.mark.parametrize(
    "packet, expected",
    [
        (TCSIPacket.createWriteRequest(2, 0x1000, [1, 2, 3]), frame(2, 0x81, 0x1000, [1, 2, 3])),
        (TCSIPacket.createFlashBurstStartRequest(3, 0x20, 0x01020304), frame(3, 0x82, 0x20, [1, 2, 3, 4])),
        (TCSIPacket.createFlashBurstEndRequest(4, 0xFFFFFFFF), frame(4, 0x83, 0xFFFFFFFF, [])),
        (TCSIPacket.createOkResponse(5, 0x0C, [9, 8]), frame(5, 0x00, 0x0C, [9, 8])),
        (TCSIPacket.createErrorResponse(6, 0x0C, TCSI_STATUS.WRONG_ADDRESS), frame(6, 0x04, 0x0C, [])),
    ],
)
def test_builders(packet, expected):
    assert packet.getPacketData() == expected


def test_responses_validate():
    ok = TCSIPacket.createOkResponse(5, 0x0C, [9, 8])
    assert ok.validate() and ok.validateAsResponse(0x0C) and ok.validateAsOkResponse(0x0C, 2)
    assert not ok.validateAsOkResponse(0x0C, 3)
    assert not ok.validateAsRequest()
    assert not TCSIPacket.createErrorResponse(5, 0x0C, TCSI_STATUS.BUS_ERROR).validateAsOkResponse(0x0C, 0)


def test_raw_packets_are_kept_unchecked():
    empty = TCSIPacket([])
    assert empty.getPacketData() == []
    assert not empty.validate()
    assert not empty.validateAsRequest()
    with pytest.raises(IndexError):
        empty.getPacketId()
    with pytest.raises(RuntimeError):
        empty.getExpectedDataSize()
    garbage = TCSIPacket([1, 2, 3, 4, 5, 6, 7, 8])
    assert not garbage.validateAsResponse(0)
    assert garbage.getPayloadData() == []
    with pytest.raises(ValueError, match="^Packet too short!$"):
        TCSIPacket([0xA1, 0x80, 0, 0, 0, 0, 0]).getPayloadData()
    with pytest.raises(TypeError):
        TCSIPacket([256])


def test_no_method_takes_keywords():
    with pytest.raises(TypeError):
        TCSIPacket.createReadRequest(packetId=1, address=0, count=1)
    with pytest.raises(TypeError):
        TCSIPacket.createReadRequest(1, 0, 1).validateAsResponse(expectedAddress=0)


def test_status_members():
    assert list(TCSI_STATUS.__members__)[0] == "OK" and list(TCSI_STATUS.__members__)[-1] == "BUS_ERROR"
    assert [int(m) for m in TCSI_STATUS.__members__.values()] == list(range(10))
    assert testing.WRONG_CHECKSUM is TCSI_STATUS.WRONG_CHECKSUM


@pytest.mark.parametrize("first, last, size", [(0x100, 0x1FF, 256), (0, 0xFFFFFFFF, 4294967296), (7, 7, 1)])
def test_address_range_size(first, last, size):
    address_range = testing.makeAddressRange(first, last)
    assert (address_range.firstAddress, address_range.lastAddress, address_range.size) == (first, last, size)
    with pytest.raises(AttributeError):
        address_range.size = 1


def test_address_range_state():
    cls = testing.addressRange
    restored = cls.__new__(cls)
    restored.__setstate__((16, 8))
    assert (restored.firstAddress, restored.lastAddress, restored.size) == (16, 16, 1)
    assert restored.__getstate__() == (16, 16)
    broken = cls.__new__(cls)
    with pytest.raises(RuntimeError, match="^Invalid state!$"):
        broken.__setstate__((1, 2, 3))

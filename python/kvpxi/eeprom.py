"""The chassis EEPROM image and the three places in it the library interprets."""
SIZE = 256
SIGNATURE = bytes((0x5A, 0x31, 0x00))
CHECKSUM_OFFSET = 121  # 16 bits, low byte first
LINK_CONFIGURATION_OFFSET = 124  # 0: two links, 1: four links
_LINK_COUNTS = {0: 2, 1: 4}


class Eeprom:
    """A 256-byte chassis EEPROM image, decoded."""

    def __init__(self, data):
        data = bytes(data)
        if len(data) != SIZE:
            raise ValueError("a chassis EEPROM image has %d bytes, not %d" % (SIZE, len(data)))
        self.data = data

    @property
    def signature(self):
        return self.data[:3]

    @property
    def signature_valid(self):
        return self.signature == SIGNATURE

    @property
    def stored_checksum(self):
        return self.data[CHECKSUM_OFFSET] | self.data[CHECKSUM_OFFSET + 1] << 8

    @property
    def computed_checksum(self):
        """The sum of every byte but the two checksum bytes, modulo 65536."""
        checksum_bytes = self.data[CHECKSUM_OFFSET] + self.data[CHECKSUM_OFFSET + 1]
        return (sum(self.data) - checksum_bytes) & 0xFFFF

    @property
    def checksum_valid(self):
        return self.stored_checksum == self.computed_checksum

    @property
    def link_configuration(self):
        return self.data[LINK_CONFIGURATION_OFFSET]

    @property
    def link_count(self):
        """2 or 4, or None for a link configuration byte that is neither 0 nor 1."""
        return _LINK_COUNTS.get(self.link_configuration)

    def __repr__(self):
        return ("Eeprom(signature=%s %s, checksum stored 0x%04X computed 0x%04X, links %s)"
                % (self.signature.hex(" "), "valid" if self.signature_valid else "not recognised",
                   self.stored_checksum, self.computed_checksum, self.link_count))

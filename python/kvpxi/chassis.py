"""A simulated chassis from a short description: writes the simulators' chassis file,
the registry file and the description files into a folder, and gives the environment
that points the library and the simulators at them (Linux).

    chassis = SimulatedChassis(folder, modules=[{"model": "KVE-4410", "links": 4}])
    os.environ.update(chassis.environment)
"""
import json
import os

from .functions import fault_key, name_trace_line
from .pci import parse_address

DEFAULT_VENDOR = "Kalvern"
DEFAULT_VENDOR_ID = 0x1AB4
DEFAULT_PRODUCT = "Simulated computer"
DESCRIPTION_FOLDER = "PXIe System Modules"
REGISTRY_SECTION = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion"
_LINK_COUNTS = (2, 4)
_STYLES = ("Embedded", "Remote")
_MODULE_KEYS = {"vendor", "model", "style", "smbus", "smbus_id", "bus", "enabled", "links",
                "max_link_widths", "eeprom", "p2p", "smbios_product", "devices", "faults",
                "description"}
# Keys of a module that belong to its model's description, which modules of one vendor
# and model share.
_DESCRIPTION_KEYS = ("style", "smbus_id", "max_link_widths", "p2p", "smbios_product", "description")


def _hex_keys(mapping):
    """JSON keys are texts: integer keys (registers, ordinals) become "0x.." or decimal."""
    return {("0x%X" % key if isinstance(key, int) else str(key)): value
            for key, value in mapping.items()}


def _device(device):
    device = dict(device)
    for registers in ("bytes", "words", "blocks", "processCall"):
        if registers in device:
            device[registers] = _hex_keys(device[registers])
    return device


def _faults(faults):
    return {fault_key(key): code for key, code in faults.items()}


def _u32(value):
    """A 32-bit value for the chassis file; -1 is all bits set (a value read as -1)."""
    return "0x%X" % (value & 0xFFFFFFFF)


def _ini_value(value):
    """An INI value: backslashes doubled; an empty value quoted, so it reads as empty."""
    text = str(value).replace("\\", "\\\\")
    return text if text else '""'


def _port(port):
    if isinstance(port, int):
        return port
    bus, device, function = parse_address(port)
    return bus << 8 | device << 3 | function


def _link_entries(links):
    """(attribute3 or None, attribute8 or None) per link, from a count or a list."""
    if isinstance(links, int):
        links = [(None, 8)] * links
    entries = []
    for link in links:
        if isinstance(link, dict):
            unknown = set(link) - {"attribute3", "attribute8"}
            if unknown:
                raise ValueError("a link has attribute3 and attribute8, not %s" % sorted(unknown))
            link = (link.get("attribute3"), link.get("attribute8"))
        entries.append(tuple(link))
    if len(entries) not in _LINK_COUNTS:
        raise ValueError("a module has 2 or 4 links, not %d" % len(entries))
    return entries


def smbios_tables(product, manufacturer="Simulated"):
    """The entry point (64-bit form, version 3.2) and a structure table holding the
    system information (type 1) with `product` and the end-of-table structure."""
    strings = manufacturer.encode() + b"\0" + product.encode() + b"\0\0"
    table = bytes((1, 8, 1, 0, 1, 2, 0, 0)) + strings + bytes((127, 4, 2, 0, 0, 0))
    # The entry point announces the table's size (offset 0x0C), as firmware does: the
    # library reads no further than that.
    entry = bytearray(b"_SM3_\x00\x18\x03\x02\x00\x01\x00") + len(table).to_bytes(4, "little") + bytes(8)
    entry[5] = -sum(entry) & 0xFF
    return bytes(entry), table


class _Buses:
    """Bus numbers: those a description names are taken as given, every other one is
    handed out unused, since every secondary bus of the chassis must be distinct."""

    def __init__(self, named):
        self._used = set(named)
        self._next = 1

    def take(self, bus):
        if bus is not None:
            return bus
        while self._next in self._used:
            self._next += 1
        if self._next > 255:
            raise ValueError("the chassis needs more than 255 bus numbers")
        self._used.add(self._next)
        return self._next


class SimulatedChassis:
    """Writes a chassis into `folder`.

    modules: a list of dicts, one per module, each with `model` and optionally `vendor`
      ("Kalvern"), `style` ("Embedded" or "Remote"), `smbus` (controller name),
      `smbus_id` ((vendor ID, product ID)), `bus`, `enabled`, `links` (2 or 4, or a list of
      (attribute3, attribute8) pairs; None picks an unused bus, -1 a value read as -1),
      `max_link_widths` (six numbers), `eeprom` (a dict as in the chassis file, or 256
      bytes), `p2p` ({port: [ports it reaches]}, ports "BB:DD.F"), `smbios_product`,
      `devices` (SMBus devices as in the chassis file), `faults` ({function: code}) and
      `description` ({section: {key: value}} added to the description file).
    controllers: further controllers, as in the chassis file.
    pci: further PCI functions, as in the chassis file.
    faults: {function: code} for every controller; a function is a `Function`, its name
        ("ReadByte") or its ordinal (506), with ":ATTRIBUTE" for the attribute reads
        ("GetControllerAttribute:105", "NodeAttribute:8").
    product: the computer's SMBIOS product name (default: the first `smbios_product`).
    """

    def __init__(self, folder, modules=(), controllers=(), pci=(), faults=None, product=None):
        self.folder = os.path.abspath(os.fspath(folder))
        self.chassis_file = os.path.join(self.folder, "chassis.json")
        self.registry_file = os.path.join(self.folder, "registry.ini")
        self.description_folder = os.path.join(self.folder, DESCRIPTION_FOLDER)
        self.smbios_folder = os.path.join(self.folder, "smbios")
        self.trace_file = os.path.join(self.folder, "trace.log")
        self.module_specs = [self._module_spec(spec, index) for index, spec in enumerate(modules)]
        self.models = self._models()
        self.product = product or next(
            (spec["smbios_product"] for spec in self.module_specs if spec.get("smbios_product")),
            DEFAULT_PRODUCT)
        self.chassis = self._chassis(controllers, pci, faults)
        self._write()

    @property
    def environment(self):
        return {"KVSIM_CHASSIS": self.chassis_file, "KVPXI_REGISTRY": self.registry_file,
                "KVPXI_SMBIOS_DIR": self.smbios_folder, "KVSIM_TRACE": self.trace_file}

    def _module_spec(self, spec, index):
        unknown = set(spec) - _MODULE_KEYS
        if unknown:
            raise ValueError("module %d: unknown keys %s; known: %s"
                             % (index, sorted(unknown), ", ".join(sorted(_MODULE_KEYS))))
        if "model" not in spec:
            raise ValueError("module %d: give its model" % index)
        spec = dict(spec)
        spec.setdefault("vendor", DEFAULT_VENDOR)
        spec.setdefault("style", "Embedded")
        if spec["style"] not in _STYLES:
            raise ValueError("module %d: style %r: give \"Embedded\" or \"Remote\" (a description "
                             "key may still be set otherwise through `description`)" % (index, spec["style"]))
        if spec.get("bus") is not None and not 1 <= spec["bus"] <= 255:
            raise ValueError("module %d: bus %d out of range: allowed 1 to 255" % (index, spec["bus"]))
        spec.setdefault("smbus", "SMBus %d" % index)
        spec["links"] = _link_entries(spec.get("links", 4))
        spec.setdefault("max_link_widths", (8,) * 6)
        if len(spec["max_link_widths"]) != 6:
            raise ValueError("module %d: give six maximum link widths" % index)
        return spec

    def _models(self):
        """One description per vendor and model, with the product IDs handed out."""
        models = {}
        for spec in self.module_specs:
            key = (spec["vendor"], spec["model"])
            if key not in models:
                spec.setdefault("smbus_id", (DEFAULT_VENDOR_ID, 0x0100 + len(models)))
                models[key] = {name: spec.get(name) for name in _DESCRIPTION_KEYS}
                continue
            spec.setdefault("smbus_id", models[key]["smbus_id"])
            for name in _DESCRIPTION_KEYS:
                if spec.get(name) != models[key][name]:
                    raise ValueError("modules of %s %s share one description but differ in %r"
                                     % (key + (name,)))
        return models

    def _chassis(self, controllers, pci, faults):
        named = [spec.get("bus") for spec in self.module_specs]
        named += [link[0] for spec in self.module_specs for link in spec["links"]]
        named += [function.get("secondaryBus") for function in pci]
        named = [bus for bus in named if bus is not None]
        duplicates = sorted({bus for bus in named if named.count(bus) > 1})
        if duplicates:
            raise ValueError("bus numbers %s are given twice; every controller bus and link "
                             "attribute3 (secondary bus) must be distinct" % duplicates)
        buses = _Buses(named)
        chassis = {"controllers": [], "pci": []}
        for index, spec in enumerate(self.module_specs):
            bus = buses.take(spec.get("bus"))
            chassis["controllers"].append(self._controller(spec, bus))
            # The node of the controller's bus, and one function per link behind it:
            # each link's path is "smbus,push<device-function>".
            bridge = index + 8  # device-function numbers from device 1 on bus 0
            chassis["pci"].append({"bus": 0, "device": bridge // 8, "function": bridge % 8,
                                   "secondaryBus": bus})
            for number, (attribute3, attribute8) in enumerate(spec["links"], start=1):
                function = {"bus": bus, "device": number, "function": 0,
                            "secondaryBus": buses.take(attribute3)}
                if attribute8 is not None:
                    function["attribute8"] = _u32(attribute8)
                chassis["pci"].append(function)
        chassis["controllers"] += [self._raw_controller(c) for c in controllers]
        chassis["pci"] += [dict(function) for function in pci]
        if faults:
            chassis["faults"] = _faults(faults)
        return chassis

    @staticmethod
    def _raw_controller(controller):
        controller = dict(controller)
        if "devices" in controller:
            controller["devices"] = [_device(device) for device in controller["devices"]]
        if "faults" in controller:
            controller["faults"] = _faults(controller["faults"])
        for name in ("vendorId", "productId"):
            if isinstance(controller.get(name), int):
                controller[name] = "0x%04X" % controller[name]
        return controller

    def _controller(self, spec, bus):
        vendor_id, product_id = spec["smbus_id"]
        eeprom = spec.get("eeprom")
        if eeprom is None:
            eeprom = {"links": len(spec["links"])}
        elif isinstance(eeprom, (bytes, bytearray)):
            eeprom = {"hex": bytes(eeprom).hex()}
        elif "set" in eeprom:
            eeprom = dict(eeprom, set={str(offset): value for offset, value in eeprom["set"].items()})
        controller = {"name": spec["smbus"], "enabled": spec.get("enabled", True),
                      "vendorId": vendor_id, "productId": product_id, "bus": bus,
                      "eeprom": eeprom, "devices": spec.get("devices", []),
                      "faults": spec.get("faults", {})}
        return self._raw_controller(controller)

    def _description(self, vendor, model, values):
        sections = {"ModuleId": {"Vendor": vendor, "Model": model,
                                 "SMBUSVIDPID": "%04X%04X" % tuple(values["smbus_id"])},
                    "ModuleParams": {"ModuleStyle": values["style"],
                                     "MaximumLinkWidths": ",".join(map(str, values["max_link_widths"]))}}
        if values["smbios_product"]:
            sections["ModuleId"]["SMBIOSProduct"] = values["smbios_product"]
        if values["style"] == "Remote":
            sections["ModuleParams"]["PossibleLinkTypes"] = "x4,x8"
        for count in _LINK_COUNTS:
            # Link n is device n on the bus of the module's controller.
            sections["%dLinkBusNumbers" % count] = {
                "Link%d" % n: "smbus,push%x" % (n * 8) for n in range(1, count + 1)}
            if values["p2p"]:
                table = {"%04X" % _port(port): ",".join("%04X" % _port(p) for p in reached)
                         for port, reached in values["p2p"].items()}
                sections["%dLinkP2PConnectivity" % count] = dict(Ports=",".join(table), **table)
        for section, keys in (values["description"] or {}).items():
            sections.setdefault(section, {}).update(keys)
        lines = ["; %s %s, written for a simulated chassis." % (vendor, model)]
        for section, keys in sections.items():
            lines += ["", "[%s]" % section]
            lines += ["%s = %s" % (key, _ini_value(value)) for key, value in keys.items()]
        return "\n".join(lines) + "\n"

    def _write(self):
        os.makedirs(self.description_folder, exist_ok=True)
        os.makedirs(self.smbios_folder, exist_ok=True)
        with open(self.chassis_file, "w", encoding="utf-8") as out:
            json.dump(self.chassis, out, indent=1)
        with open(self.registry_file, "w", encoding="utf-8") as out:
            out.write("[%s]\nPath = %s\n" % (REGISTRY_SECTION, _ini_value(self.folder + "/")))
        for number, ((vendor, model), values) in enumerate(self.models.items()):
            name = "%d-%s.ini" % (number, "".join(c if c.isalnum() or c in "-_" else "_" for c in model))
            with open(os.path.join(self.description_folder, name), "w", encoding="utf-8") as out:
                out.write(self._description(vendor, model, values))
        entry, table = smbios_tables(self.product)
        for name, data in (("smbios_entry_point", entry), ("DMI", table)):
            with open(os.path.join(self.smbios_folder, name), "wb") as out:
                out.write(data)

    def trace(self):
        """The simulators' trace lines so far, each with the function's name after its
        ordinal: "<library> <ordinal> <name> <arguments> -> <status>"."""
        if not os.path.exists(self.trace_file):
            return []
        with open(self.trace_file, encoding="utf-8") as text:
            return [name_trace_line(line) for line in text.read().splitlines()]

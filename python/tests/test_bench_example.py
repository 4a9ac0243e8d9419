"""A bench test as a user writes it: nothing but the simulated_chassis fixture."""


def test_controller_and_remote_module(simulated_chassis):
    chassis = simulated_chassis(modules=[
        {"model": "KVE-4410", "links": [(3, 8), (4, 8), (6, 4), (7, 4)],
         "p2p": {"03:00.0": ["04:00.0"], "04:00.0": ["03:00.0"]},
         "devices": [{"address": 0x50, "words": {0x20: 0x1234}}]},
        {"model": "KVR-1200", "style": "Remote", "links": 2},
    ])
    controller, remote = chassis.modules()
    assert controller.style.name == "EMBEDDED" and remote.style.name == "REMOTE"
    assert [link.attribute8 for link in controller.links] == [8, 8, 4, 4]
    assert controller.reaches("03:00.0", "04:00.0")
    assert chassis.smbus(controller.smbus).read_word_data(0x50, 0x20) == 0x1234
    assert remote.link_count == 2


def test_each_test_gets_a_fresh_chassis(simulated_chassis):
    chassis = simulated_chassis(modules=[{"model": "KVE-2210", "links": 2}])
    assert [module.name for module in chassis.modules()] == ["Kalvern KVE-2210 (SMBus 0)"]
    assert chassis.library.held_count("Kalvern", "KVE-2210") == 1

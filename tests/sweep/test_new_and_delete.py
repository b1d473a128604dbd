"""Every class of every module: its constructor gives an owned proxy, its
delete takes that proxy back, and a delete of None does nothing."""
import importlib

import pytest

from wrappers import CLASSES


@pytest.mark.parametrize("module_name, cls", sorted(set(CLASSES.values())))
def test_new_gives_an_owned_proxy_that_delete_takes(module_name, cls):
    module = importlib.import_module(module_name)
    new, delete = getattr(module, "new_" + cls), getattr(module, "delete_" + cls)
    proxy = new()
    assert type(proxy).__name__ == "SwigPyObject"
    assert proxy.own() is True
    assert delete(proxy) is None
    assert proxy.own() is False
    assert delete(None) is None

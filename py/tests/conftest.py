import pytest

import _py


@pytest.fixture(scope="session")
def context():
    # One runtime for the whole session: creating one starts a pool and a GPU device.
    return _py.Context()


@pytest.fixture
def run(context):
    """Executes a graph on the session context and returns its Type value."""
    return lambda graph: graph.execute(context)

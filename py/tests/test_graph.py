"""Graph objects: identity, search, editing, execution and its failures."""
import os

import pytest

import _py


def test_persistent_id_is_a_128_bit_int_and_find_returns_a_new_object():
    g = _py.abs_internal(_py.float_constant_internal(-2.0))
    gid = g.persistent_id()
    assert isinstance(gid, int) and 0 <= gid < 2**128
    found = g.find(gid)
    assert found is not g and found.persistent_id() == gid


def test_find_searches_the_inputs():
    a, b = _py.int_constant_internal(1), _py.int_constant_internal(2)
    root = _py.int_add_internal(a, _py.int_abs_internal(b))
    assert root.find(b.persistent_id()).persistent_id() == b.persistent_id()
    assert root.find(graph_id=a.persistent_id()).persistent_id() == a.persistent_id()
    missing = next(i for i in range(1, 100) if i not in (a.persistent_id(), b.persistent_id()))
    assert root.find(missing) is None
    assert root.find(0) is None


@pytest.mark.parametrize("graph_id, error, prefix", [
    (-1, OverflowError, False),
    (2**128, OverflowError, False),
    ("1", TypeError, True),
    (1.0, TypeError, True),
])
def test_graph_id_conversion(graph_id, error, prefix):
    g = _py.pi_internal()
    for call in (lambda: g.find(graph_id), lambda: g.removing(graph_id), lambda: g.replacing(graph_id, g)):
        with pytest.raises(error) as e:
            call()
        assert str(e.value).startswith("argument 'graph_id': ") == prefix


def test_largest_graph_id_is_accepted():
    assert _py.pi_internal().find(2**128 - 1) is None


def test_input_graphs_in_parameter_order():
    a, b = _py.float_constant_internal(1.0), _py.float_constant_internal(2.0)
    assert _py.float_constant_internal(1.0).input_graphs() == []
    assert _py.pi_internal().input_graphs() == []
    ins = _py.float_subtract_internal(b, a).input_graphs()
    assert [x.persistent_id() for x in ins] == [b.persistent_id(), a.persistent_id()]
    assert all(isinstance(x, _py.Graph) for x in ins)


def test_removing_the_root_gives_a_null_node(run):
    g = _py.int_constant_internal(3)
    removed = g.removing(g.persistent_id())
    assert removed.persistent_id() != g.persistent_id()
    assert run(removed).type_name() == "Null"
    assert run(g).as_int() == 3  # the receiver is unchanged


def test_removing_an_input_keeps_the_root_id_and_nulls_the_input(run):
    a, b = _py.int_constant_internal(1), _py.int_constant_internal(2)
    root = _py.int_add_internal(a, b)
    edited = root.removing(b.persistent_id())
    assert edited.persistent_id() == root.persistent_id()
    assert edited.input_graphs()[0].persistent_id() == a.persistent_id()
    with pytest.raises(RuntimeError) as e:
        run(edited)
    assert str(e.value).startswith("Null input found at index 1 for node type ")


def test_replacing_swaps_the_node_and_keeps_ancestor_ids(run):
    a, b = _py.int_constant_internal(1), _py.int_constant_internal(2)
    root = _py.int_add_internal(a, b)
    edited = root.replacing(b.persistent_id(), _py.int_constant_internal(40))
    assert edited.persistent_id() == root.persistent_id()
    assert run(edited).as_int() == 41
    assert run(root).as_int() == 3
    assert run(root.replacing(graph_id=12345, graph=a)).as_int() == 3


def test_executing_twice_gives_equal_values(context):
    g = _py.int_multiply_internal(_py.int_constant_internal(6), _py.int_constant_internal(7))
    assert g.execute(context).as_int() == g.execute(context=context).as_int() == 42


def test_type_mismatch_fails_at_execution_not_at_build(run):
    g = _py.int_abs_internal(_py.string_constant_internal("x"))
    with pytest.raises(RuntimeError) as e:
        run(g)
    assert str(e.value) == "Invalid input: expected type Int"
    assert type(e.value) is RuntimeError and e.value.__cause__ is None


def test_a_context_is_made_even_when_the_current_directory_is_gone(tmp_path):
    gone = tmp_path / "gone"
    gone.mkdir()
    previous = os.getcwd()
    os.chdir(gone)
    try:
        gone.rmdir()
        fresh = _py.Context()
    finally:
        os.chdir(previous)
    assert isinstance(fresh, _py.Context)
    assert _py.int_constant_internal(5).execute(fresh).as_int() == 5


@pytest.mark.parametrize("variable, value, message", [
    # A folder named in Latin-1: the system's error repeats its bytes as they are.
    (b"TMPDIR", b"{tmp}/file/caf\xe9",
     "IO error: folder {tmp}/file/caf\\xe9: Not a directory (os error 20)"),
    (b"ZANBREL_RESULT_CACHE_BUDGET", b"12\xff\x1b",
     "Invalid input: ZANBREL_RESULT_CACHE_BUDGET must be a whole number of bytes above zero, "
     'optionally followed by K, M, G or T, not "12\\xff\\u{1b}"'),
])
def test_error_texts_with_bytes_that_are_not_utf8_arrive_whole(tmp_path, monkeypatch, variable,
                                                                value, message):
    (tmp_path / "file").write_bytes(b"")
    monkeypatch.setitem(os.environb, variable, value.replace(b"{tmp}", os.fsencode(tmp_path)))
    with pytest.raises(RuntimeError) as e:
        _py.Context()
    assert str(e.value) == message.replace("{tmp}", str(tmp_path))


def _int_stream(*items):
    listed = _py.int_list_empty_internal()
    for item in items:
        listed = _py.list_append_internal(listed, _py.int_constant_internal(item))
    return _py.list_to_stream_internal(listed)


def _doubled(stream):
    item = _py.input_internal(_py.TypeDefinition.from_name("Int"))
    return _py.stream_map_internal(stream, item, _py.int_add_internal(item, item))


@pytest.mark.parametrize("condition, then, otherwise, items", [
    (True, _int_stream(1, 2), _int_stream(3), [1, 2]),
    (False, _int_stream(1, 2), _int_stream(3), [3]),
    (True, _py.object_to_stream_internal(_py.int_constant_internal(4)), _int_stream(5), [4]),
    (False, _int_stream(5), _doubled(_int_stream(6, 7)), [12, 14]),
], ids=["then", "otherwise", "one value", "mapped"])
def test_a_stream_passed_through_if_reads_as_the_taken_branch(context, condition, then, otherwise,
                                                              items):
    choice = _py.if_internal(_py.bool_constant_internal(condition), then, otherwise)
    # Every execution makes the stream anew and hands it to its one reader, also after an
    # execution that returned it unread.
    assert _py.stream_collect_internal(choice).execute(context).as_int_list() == items
    assert _py.stream_first_internal(choice).execute(context).as_int() == items[0]
    assert choice.execute(context).type_name() == "IntStream"
    doubled = _py.stream_collect_internal(_doubled(choice)).execute(context)
    assert doubled.as_int_list() == [2 * item for item in items]

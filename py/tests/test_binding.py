"""Argument binding and conversion: the fixed TypeError texts and their precedence."""
import pytest

import _py


@pytest.fixture
def g():
    return _py.float_constant_internal(1.0)


@pytest.fixture
def h():
    return _py.float_constant_internal(2.0)


CASES = [
    # (call, expected message)
    (lambda g, h: _py.abs_internal(),
     "abs_internal() missing 1 required positional argument: 'number'"),
    (lambda g, h: _py.float_add_internal(),
     "float_add_internal() missing 2 required positional arguments: 'float1' and 'float2'"),
    (lambda g, h: _py.if_internal(),
     "if_internal() missing 3 required positional arguments: 'condition', 'then', and 'otherwise'"),
    (lambda g, h: _py.bounds2f_from_x_y_width_height_internal(g),
     "bounds2f_from_x_y_width_height_internal() missing 3 required positional arguments: "
     "'y', 'width', and 'height'"),
    (lambda g, h: _py.bounds2f_from_x_y_width_height_internal(y=g, height=h),
     "bounds2f_from_x_y_width_height_internal() missing 2 required positional arguments: 'x' and 'width'"),
    (lambda g, h: _py.abs_internal(g, h),
     "abs_internal() takes 1 positional arguments but 2 were given"),
    (lambda g, h: _py.not_internal(g, h, number=g),
     "not_internal() takes 1 positional arguments but 2 were given"),
    (lambda g, h: _py.abs_internal(g, number=h),
     "abs_internal() got multiple values for argument 'number'"),
    (lambda g, h: _py.float_add_internal(g, h, float1=g),
     "float_add_internal() got multiple values for argument 'float1'"),
    (lambda g, h: _py.abs_internal(value=g),
     "abs_internal() got an unexpected keyword argument 'value'"),
    (lambda g, h: _py.float_add_internal(g, x=h),
     "float_add_internal() got an unexpected keyword argument 'x'"),
    # Keywords are taken in the caller's order: the unknown one wins over the missing one.
    (lambda g, h: _py.and_internal(x=g, bool1=h),
     "and_internal() got an unexpected keyword argument 'x'"),
    (lambda g, h: _py.and_internal(bool1=h, x=g),
     "and_internal() got an unexpected keyword argument 'x'"),
    (lambda g, h: _py.abs_internal(3),
     "argument 'number': 'int' object cannot be converted to 'Graph'"),
    (lambda g, h: _py.abs_internal(None),
     "argument 'number': 'NoneType' object cannot be converted to 'Graph'"),
    (lambda g, h: _py.float_add_internal(1.0, g),
     "argument 'float1': 'float' object cannot be converted to 'Graph'"),
    (lambda g, h: _py.float_add_internal(1, "x"),
     "argument 'float1': 'int' object cannot be converted to 'Graph'"),
    (lambda g, h: _py.float_add_internal(g, "x"),
     "argument 'float2': 'str' object cannot be converted to 'Graph'"),
    (lambda g, h: _py.input_internal(g),
     "argument 'output_type': 'Graph' object cannot be converted to 'TypeDefinition'"),
    (lambda g, h: _py.int_constant_internal(7, 8),
     "int_constant_internal() takes 1 positional arguments but 2 were given"),
    (lambda g, h: _py.int_constant_internal(),
     "int_constant_internal() missing 1 required positional argument: 'value'"),
    (lambda g, h: _py.Graph.execute(g),
     "Graph.execute() missing 1 required positional argument: 'context'"),
    (lambda g, h: g.execute(None),
     "argument 'context': 'NoneType' object cannot be converted to 'Context'"),
    (lambda g, h: g.replacing(1, 2),
     "argument 'graph': 'int' object cannot be converted to 'Graph'"),
    (lambda g, h: g.replacing(graph=h),
     "Graph.replacing() missing 1 required positional argument: 'graph_id'"),
    (lambda g, h: g.find(1, 2),
     "Graph.find() takes 1 positional arguments but 2 were given"),
    (lambda g, h: _py.Context(1),
     "Context.__new__() takes 0 positional arguments but 1 was given"),
    (lambda g, h: _py.Context(x=1),
     "Context.__new__() got an unexpected keyword argument 'x'"),
    (lambda g, h: _py.TypeDefinition.from_name(),
     "TypeDefinition.from_name() missing 1 required positional argument: 'name'"),
]


@pytest.mark.parametrize("call, message", CASES)
def test_binding_errors(call, message, g, h):
    with pytest.raises(TypeError) as e:
        call(g, h)
    assert type(e.value) is TypeError
    assert str(e.value) == message


@pytest.mark.parametrize("call", [lambda: _py.pi_internal(1), lambda: _py.pi_internal(x=1),
                                  lambda: _py.Graph.persistent_id(_py.pi_internal(), 1)])
def test_functions_without_parameters_reject_any_argument(call):
    with pytest.raises(TypeError) as e:
        call()
    assert "takes no" in str(e.value) and "arguments" in str(e.value)


def inputs(graph):
    return [i.persistent_id() for i in graph.input_graphs()]


def test_keywords_and_positions_fill_the_same_slots(g, h):
    ids = [g.persistent_id(), h.persistent_id()]
    assert inputs(_py.and_internal(g, h)) == ids
    assert inputs(_py.and_internal(bool2=h, bool1=g)) == ids
    assert inputs(_py.and_internal(g, bool2=h)) == ids


def test_seventeen_parameters_in_any_mix(g):
    parameters = ["composition"] + [f"entry_{r}_{c}" for r in range(4) for c in range(4)]
    graphs = [_py.int_constant_internal(i) for i in range(17)]
    expected = [x.persistent_id() for x in graphs]
    by_position = _py.composition_linear_transform_internal(*graphs)
    by_keyword = _py.composition_linear_transform_internal(**dict(zip(parameters, graphs)))
    mixed = _py.composition_linear_transform_internal(*graphs[:9], **dict(zip(parameters[9:], graphs[9:])))
    for built in (by_position, by_keyword, mixed):
        assert inputs(built) == expected


def test_positional_order_is_each_functions_own():
    path, a, b = _py.path_new_internal(), _py.float_constant_internal(1.0), _py.pi_internal()
    start = _py.path_drawing_start_internal(path, a, b, a, a, a)
    move = _py.path_drawing_move_internal(path, a, b, a, a, a, a)
    assert inputs(_py.path_drawing_start_internal(path=path, time=a, point=b, pressure=a, azimuth_angle=a,
                                                  altitude_angle=a)) == inputs(start)
    assert inputs(_py.path_drawing_move_internal(path=path, point=a, time=b, pressure=a, azimuth_angle=a,
                                                 altitude_angle=a, tension=a)) == inputs(move)


def test_a_graph_may_fill_several_slots_and_each_call_makes_a_new_node(g):
    twice = _py.float_add_internal(g, g)
    assert inputs(twice) == [g.persistent_id()] * 2
    assert _py.abs_internal(g).persistent_id() != _py.abs_internal(g).persistent_id()


def test_every_node_function_builds_with_graph_arguments():
    # One call per function with the right count, by keyword: names and builders line up.
    g = _py.float_constant_internal(0.5)
    float_type = _py.TypeDefinition.from_name("Float")
    names = _py.__all__[14:]
    for name in names:
        f = getattr(_py, name)
        params = f.__text_signature__.strip("()").split(", ") if f.__text_signature__ != "()" else []
        if name == "input_internal":
            built = f(output_type=float_type)
        else:
            built = f(**{p: g for p in params})
        assert isinstance(built, _py.Graph), name
        assert inputs(built) == ([] if name == "input_internal" else [g.persistent_id()] * len(params)), name

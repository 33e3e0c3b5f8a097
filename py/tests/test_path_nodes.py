"""The path-building nodes from Python: each step yields a Path, and the builders' rules and the
slot checks reach the caller as errors."""
import pytest

import _py


def point(x, y):
    return _py.point2f_from_components_internal(_py.float_constant_internal(x), _py.float_constant_internal(y))


def f(value):
    return _py.float_constant_internal(value)


def test_every_step_yields_a_path(run):
    path = _py.path_move_to_point_internal(_py.path_new_internal(), point(0, 0))
    path = _py.path_line_to_point_internal(path, point(10, 0))
    path = _py.path_quadratic_bezier_to_point_internal(path, point(15, 10), point(20, 0))
    path = _py.path_catmull_rom_to_point_internal(path, point(30, 5))
    path = _py.path_cardinal_cubic_to_point_internal(path, point(40, 0), f(0.5))
    assert run(path).type_name() == "Path"
    assert run(_py.path_new_internal()).type_name() == "Path"


def test_a_stylus_stroke_takes_its_slots_in_each_nodes_own_order(run):
    start = _py.path_drawing_start_internal(_py.path_new_internal(), f(0.0), point(1, 1), f(0.5), f(0.1), f(0.2))
    move = _py.path_drawing_move_internal(start, point(5, 5), f(0.1), f(0.6), f(0.1), f(0.2), f(0.0))
    assert run(move).type_name() == "Path"
    # A point where the start wants its time (slot 1) is refused there, before anything else.
    with pytest.raises(RuntimeError, match="expected type Float"):
        run(_py.path_drawing_start_internal(_py.path_new_internal(), point(1, 1), point(1, 1), f(0.5), f(0.1), f(0.2)))
    # The move wants its point in slot 1 and its time in slot 2.
    with pytest.raises(RuntimeError, match="expected type Point2f"):
        run(_py.path_drawing_move_internal(start, f(0.1), point(5, 5), f(0.6), f(0.1), f(0.2), f(0.0)))


def test_builder_rules_reach_python_as_errors(run):
    with pytest.raises(RuntimeError, match="Move first"):
        run(_py.path_line_to_point_internal(_py.path_new_internal(), point(1, 1)))
    start = _py.path_move_to_point_internal(_py.path_new_internal(), point(0, 0))
    with pytest.raises(RuntimeError, match="Tension cannot be greater than 1"):
        run(_py.path_cardinal_cubic_to_point_internal(start, point(1, 1), f(1.5)))
    # The tension is checked before the missing sub-path.
    with pytest.raises(RuntimeError, match="Tension cannot be greater than 1"):
        run(_py.path_drawing_move_internal(_py.path_new_internal(), point(5, 5), f(0.1), f(0.6), f(0.1), f(0.2),
                                           f(2.0)))
    with pytest.raises(RuntimeError, match="expected type Path"):
        run(_py.path_line_to_point_internal(f(1.0), point(1, 1)))

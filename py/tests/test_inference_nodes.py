"""The segmentation, locate and foreground nodes from Python, against stand-in inference servers
(inference/tests/stand_in) that the engine starts itself on free loopback ports and that write
known masks and detections; and the texts users see when no server can be found."""
import json
import os
import socket
import sys
import tempfile

import pytest

import _py
from test_image_road import decode_png, encode_png

F = _py.float_constant_internal
I = _py.int_constant_internal
STAND_IN = os.path.join(os.path.dirname(__file__), "..", "..", "inference", "tests", "stand_in")
VARIABLES = ["ZANBREL_SAM3_PYTHON", "ZANBREL_SAM3_SERVER_PORT", "ZANBREL_SAM3_INFERENCE_SRC",
             "ZANBREL_SAM3_DEVICE", "ZANBREL_REMOVE_BACKGROUND_PYTHON",
             "ZANBREL_REMOVE_BACKGROUND_SERVER_PORT", "ZANBREL_REMOVE_BACKGROUND_DEVICE",
             "ZANBREL_REMOVE_BACKGROUND_MAX_SIDE", "STAND_IN_LOG", "STAND_IN_MODE"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture(scope="module")
def stand_in():
    """Points the engine at the stand-ins; the servers stop when their log file goes."""
    saved = {name: os.environ.get(name) for name in VARIABLES}
    folder = tempfile.mkdtemp()
    log = os.path.join(folder, "stand_in.log")
    open(log, "w").close()
    os.environ.update({
        "ZANBREL_SAM3_PYTHON": sys.executable,
        "ZANBREL_SAM3_SERVER_PORT": str(free_port()),
        "ZANBREL_SAM3_INFERENCE_SRC": os.path.abspath(STAND_IN),
        "ZANBREL_SAM3_DEVICE": "cpu",
        "ZANBREL_REMOVE_BACKGROUND_SERVER_PORT": str(free_port()),
        "ZANBREL_REMOVE_BACKGROUND_DEVICE": "cpu",
        "STAND_IN_LOG": log,
    })
    for name in ["ZANBREL_REMOVE_BACKGROUND_PYTHON", "ZANBREL_REMOVE_BACKGROUND_MAX_SIDE",
                 "STAND_IN_MODE"]:
        os.environ.pop(name, None)

    def entries(key):
        with open(log) as f:
            return [json.loads(line) for line in f if f'"{key}"' in line]

    yield entries
    os.remove(log)
    for name, value in saved.items():
        if value is None:
            os.environ.pop(name, None)
        else:
            os.environ[name] = value


def rect(x, y, width, height):
    return _py.bounds2f_from_x_y_width_height_internal(F(x), F(y), F(width), F(height))


def composition(width, height, colour):
    rows = [list(colour) * width for _ in range(height)]
    return _py.composition_from_image_internal(
        _py.image_from_bytes_internal(_py.bytes_constant_internal(encode_png(width, height, rows, 8))))


# A 4 x 2 composition whose bounds start at (4, 2), not at the origin.
def off_origin(colour):
    return _py.composition_crop_internal(composition(8, 4, colour), rect(4, 2, 4, 2))


def over_off_origin(graph):
    """The part of `graph` that lies over the off-origin composition."""
    return _py.composition_crop_internal(graph, rect(4, 2, 4, 2))


def points(*pairs):
    graph = _py.point2i_list_empty_internal()
    for x, y in pairs:
        graph = _py.list_append_internal(graph, _py.point2i_from_components_internal(I(x), I(y)))
    return graph


def rendered(context, graph):
    """Rows of (r, g, b, a) in 0..1 of the rendered composition."""
    width, _, depth, rows = decode_png(graph.execute(context).as_composition().to_image_bytes(context))
    top = 255.0 if depth == 8 else 65535.0
    return [[tuple(v / top for v in row[4 * x:4 * x + 4]) for x in range(width)] for row in rows]


def s(text):
    return _py.string_constant_internal(text)


# The stand-in's mask of a 4-wide image: grey 200 on the left half, 0 on the right.
MASK_ALPHA = [200 / 255, 200 / 255, 0.0, 0.0]


def assert_mask(rows):
    for row in rows:
        assert [p[3] for p in row] == pytest.approx(MASK_ALPHA, abs=1e-3)
        for p in row[:2]:
            assert p[:3] == pytest.approx((1, 1, 1), abs=1e-3)


def test_segment_gives_a_white_mask_over_the_source(context, run, stand_in):
    source = off_origin((10, 200, 30, 255))
    mask = _py.composition_segment_internal(source, s("a cat"), points((1, 1)), points((3, 0)))
    # Moved over the source like the foreground masks: a mask left at the origin would leave
    # nothing there.
    assert_mask(rendered(context, over_off_origin(mask)))
    body = json.loads(stand_in("request")[-1]["body"])
    assert (body["prompt"], body["points"], body["point_labels"]) == ("a cat", [[1, 1], [3, 0]], [1, 0])
    # Cached: a second execution asks nobody.
    asked = len(stand_in("request"))
    rendered(context, mask)
    assert len(stand_in("request")) == asked


def test_locate_gives_the_boxes_in_the_servers_order(run, stand_in):
    boxes = _py.composition_locate_internal(composition(4, 2, (90, 90, 90, 255)), s(""),
                                            points(), points())
    assert run(_py.list_length_internal(boxes)).as_int() == 2
    found = [run(_py.list_get_internal(boxes, I(i))).as_bounds2f() for i in range(2)]
    # Corners (30, 40) and (10, 20) in either order make the same box.
    assert [(b.x, b.y, b.width, b.height) for b in found] == [(10, 20, 20, 20), (1, 2, 2, 2)]
    body = json.loads(stand_in("request")[-1]["body"])
    assert (body["prompt"], body["points"], body["point_labels"]) == (None, None, None)


def test_foreground_mask_and_cutout(context, run, stand_in):
    source = off_origin((200, 100, 50, 255))
    mask = _py.composition_foreground_mask_internal(source)
    assert_mask(rendered(context, over_off_origin(mask)))
    # A composition at the origin gets its mask unmoved.
    assert_mask(rendered(context, _py.composition_foreground_mask_internal(
        composition(4, 2, (9, 9, 9, 255)))))
    cutout = rendered(context, _py.composition_foreground_cutout_internal(source))
    for row in cutout:
        assert [p[3] for p in row] == pytest.approx(MASK_ALPHA, abs=1e-3)
    assert len(stand_in("start")) >= 1
    started = [e for e in stand_in("start") if e["start"] == "background"]
    assert len(started) == 1
    assert started[0]["argv"][-2:] == ["--device", "cpu"]


@pytest.mark.parametrize("mode, message", [
    # The server refused the input: the user's to mend.
    ("refuse", "User input error: {} server error: the image holds no pixels to segment"),
    # The server itself failed: nothing the user's input did.
    ("error", "Remote execution failed: {} server error: model exploded"),
])
def test_a_failing_server_is_told_apart_from_a_refused_input(run, stand_in, mode, message):
    saved = {name: os.environ[name]
             for name in ["ZANBREL_SAM3_SERVER_PORT", "ZANBREL_REMOVE_BACKGROUND_SERVER_PORT"]}
    try:
        # Servers of their own, started with this mode.
        os.environ.update({name: str(free_port()) for name in saved}, STAND_IN_MODE=mode)
        source = composition(4, 2, (5, 6, 7, 255))
        cases = [
            (_py.composition_segment_internal(source, s("x"), points(), points()), "SAM3 image"),
            (_py.composition_foreground_mask_internal(source), "Background removal"),
        ]
        for graph, server in cases:
            with pytest.raises(RuntimeError) as failure:
                run(graph)
            assert str(failure.value) == message.format(server)
    finally:
        os.environ.update(saved)
        os.environ.pop("STAND_IN_MODE", None)


@pytest.mark.parametrize("positive, message", [
    (_py.float_list_empty_internal(), "Invalid input: expected type Point2iList"),
    (_py.list_append_internal(_py.point2i_list_empty_internal(), I(3)),
     "Invalid input: expected type Point2i"),
])
def test_point_inputs_are_checked(run, positive, message):
    for node in (_py.composition_segment_internal, _py.composition_locate_internal):
        with pytest.raises(RuntimeError) as failure:
            run(node(composition(2, 2, (1, 2, 3, 255)), s("x"), positive, points()))
        assert str(failure.value) == message


SAM3_NOT_FOUND = ("User input error: SAM3 Python not found. Set ZANBREL_SAM3_PYTHON env var or "
                  "run `uv sync` in py/inference/src/inference/segment_image/")
BACKGROUND_NOT_FOUND = ("User input error: Background removal Python not found. Set "
                        "ZANBREL_REMOVE_BACKGROUND_PYTHON or run `uv sync` in py/inference")


def test_error_texts_when_no_server_can_be_found(run):
    saved = {name: os.environ.get(name) for name in VARIABLES}
    try:
        for name in VARIABLES:
            os.environ.pop(name, None)
        os.environ["ZANBREL_SAM3_SERVER_PORT"] = str(free_port())
        os.environ["ZANBREL_REMOVE_BACKGROUND_SERVER_PORT"] = str(free_port())
        source = composition(3, 3, (7, 8, 9, 255))
        cases = [
            (_py.composition_segment_internal(source, s("x"), points(), points()), SAM3_NOT_FOUND),
            (_py.composition_locate_internal(source, s("y"), points(), points()), SAM3_NOT_FOUND),
            (_py.composition_foreground_mask_internal(source), BACKGROUND_NOT_FOUND),
            (_py.composition_foreground_cutout_internal(source), BACKGROUND_NOT_FOUND),
        ]
        for graph, message in cases:
            with pytest.raises(RuntimeError) as failure:
                run(graph)
            assert str(failure.value) == message
        os.environ["ZANBREL_SAM3_PYTHON"] = "/nonexistent/python"
        with pytest.raises(RuntimeError) as failure:
            run(_py.composition_locate_internal(source, s("z"), points(), points()))
        assert str(failure.value) == (
            "User input error: ZANBREL_SAM3_PYTHON points to missing executable: /nonexistent/python")
    finally:
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value

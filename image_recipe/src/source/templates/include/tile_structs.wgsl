struct Tile {
    origin_x: i32,
    origin_y: i32,
    width: i32,
    height: i32,
    layer: u32,
    texture_start_x: u32,
    texture_start_y: u32,
    _pad0: u32,
}

struct TilesUniform {
    tile_count: u32,
    _pad0: u32,
    _pad1: u32,
    _pad2: u32,
    tiles: array<Tile, 64>,
    screen_to_texture_transform: mat3x3<f32>,
}

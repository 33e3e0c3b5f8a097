let c = textureLoad(input_texture, vec2<i32>(position), 0);
return c;

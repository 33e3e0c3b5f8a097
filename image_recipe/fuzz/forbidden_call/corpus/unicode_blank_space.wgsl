return textureLoad‎
(t, p, 0) + 1textureDimensions(t);

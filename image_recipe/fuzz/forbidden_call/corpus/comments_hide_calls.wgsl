// textureLoad(t, p, 0)
/* textureDimensions( /* nested */ still comment ) */
let mytextureLoad = 1.0;
return color * mytextureLoad + textureLoad2(color);

{# The RGB curve mode constants and the two structs, the same for every pass of a shader; the
   layouts match the buffers of shaders/rgb_curve_buffer.hpp. -#}
const _BC_RGB_CURVE_MODE_SAMPLED: u32 = 0;
const _BC_RGB_CURVE_MODE_PARAMETRIC_1: u32 = 1;
const _BC_RGB_CURVE_MODE_PARAMETRIC_2: u32 = 2;
const _BC_RGB_CURVE_MODE_PARAMETRIC_3: u32 = 3;
const _BC_RGB_CURVE_MODE_PARAMETRIC_4: u32 = 4;
const _BC_RGB_CURVE_MODE_PARAMETRIC_5: u32 = 5;
const _BC_RGB_CURVE_MODE_S_CURVE: u32 = 6;
const _BC_RGB_CURVE_MODE_IDENTITY: u32 = 7;
const _BC_RGB_CURVE_MODE_PIVOTED_SIGMOID: u32 = 8;
const _BC_RGB_CURVE_PARAMS_VEC4_LENGTH: u32 = 1024u;

struct _BcRgbCurveParams {
  data: array<vec4<f32>, _BC_RGB_CURVE_PARAMS_VEC4_LENGTH>,
}

struct _BcRgbCurveUniforms {
  mode: u32,
  offset: u32,
  length: u32,
  padding: u32,
}

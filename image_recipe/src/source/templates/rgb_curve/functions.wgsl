{# The read, sampled, forward and inverse functions of pass `pass_id`, reading the module-scope
   variable "_bc_params_<pass_id>" of type _BcRgbCurveParams that the pass binds. The S-curve and
   the pivoted sigmoid are written out inside the forward evaluator so that a pass adds exactly
   four functions. Their inverses are not available and give -1. -#}
fn _bc_rgb_curve_read_params_{{ pass_id }}(idx: u32) -> f32 {
  let v = _bc_params_{{ pass_id }}.data[idx / 4u];
  switch (idx % 4u) {
    case 0u: { return v.x; }
    case 1u: { return v.y; }
    case 2u: { return v.z; }
    default: { return v.w; }
  }
}

fn _bc_rgb_curve_evaluate_sampled_{{ pass_id }}(comp: f32, uniforms: _BcRgbCurveUniforms) -> f32 {
  let len = uniforms.length;
  if (len == 0u) {
    return comp;
  }
  if (len == 1u) {
    // A single sample is a gamma exponent.
    return pow(comp, _bc_rgb_curve_read_params_{{ pass_id }}(uniforms.offset));
  }
  let x = comp * f32(len - 1u);
  let lo = u32(floor(x));
  let hi = lo + 1u;
  if (hi >= len) {
    return _bc_rgb_curve_read_params_{{ pass_id }}(uniforms.offset + len - 1u);
  }
  let t = x - f32(lo);
  return (1.0 - t) * _bc_rgb_curve_read_params_{{ pass_id }}(uniforms.offset + lo)
      + t * _bc_rgb_curve_read_params_{{ pass_id }}(uniforms.offset + hi);
}

fn _bc_rgb_curve_evaluate_forward_{{ pass_id }}(comp: f32, uniforms: _BcRgbCurveUniforms) -> f32 {
  let o = uniforms.offset;
  switch (uniforms.mode) {
    case _BC_RGB_CURVE_MODE_SAMPLED: {
      return _bc_rgb_curve_evaluate_sampled_{{ pass_id }}(comp, uniforms);
    }
    case _BC_RGB_CURVE_MODE_PARAMETRIC_1: {
      return pow(comp, _bc_rgb_curve_read_params_{{ pass_id }}(o));
    }
    case _BC_RGB_CURVE_MODE_PARAMETRIC_2: {
      let g = _bc_rgb_curve_read_params_{{ pass_id }}(o);
      let a = _bc_rgb_curve_read_params_{{ pass_id }}(o + 1u);
      let b = _bc_rgb_curve_read_params_{{ pass_id }}(o + 2u);
      if (comp >= -b / a) {
        return pow(a * comp + b, g);
      }
      return 0.0;
    }
    case _BC_RGB_CURVE_MODE_PARAMETRIC_3: {
      let g = _bc_rgb_curve_read_params_{{ pass_id }}(o);
      let a = _bc_rgb_curve_read_params_{{ pass_id }}(o + 1u);
      let b = _bc_rgb_curve_read_params_{{ pass_id }}(o + 2u);
      let c = _bc_rgb_curve_read_params_{{ pass_id }}(o + 3u);
      if (comp >= -b / a) {
        return pow(a * comp + b, g) + c;
      }
      return c;
    }
    case _BC_RGB_CURVE_MODE_PARAMETRIC_4: {
      let g = _bc_rgb_curve_read_params_{{ pass_id }}(o);
      let a = _bc_rgb_curve_read_params_{{ pass_id }}(o + 1u);
      let b = _bc_rgb_curve_read_params_{{ pass_id }}(o + 2u);
      let c = _bc_rgb_curve_read_params_{{ pass_id }}(o + 3u);
      let d = _bc_rgb_curve_read_params_{{ pass_id }}(o + 4u);
      if (comp >= d) {
        return pow(a * comp + b, g);
      }
      return c * comp;
    }
    case _BC_RGB_CURVE_MODE_PARAMETRIC_5: {
      let g = _bc_rgb_curve_read_params_{{ pass_id }}(o);
      let a = _bc_rgb_curve_read_params_{{ pass_id }}(o + 1u);
      let b = _bc_rgb_curve_read_params_{{ pass_id }}(o + 2u);
      let c = _bc_rgb_curve_read_params_{{ pass_id }}(o + 3u);
      let d = _bc_rgb_curve_read_params_{{ pass_id }}(o + 4u);
      let e = _bc_rgb_curve_read_params_{{ pass_id }}(o + 5u);
      let f = _bc_rgb_curve_read_params_{{ pass_id }}(o + 6u);
      if (comp >= d) {
        return pow(a * comp + b, g) + e;
      }
      return c * comp + f;
    }
    case _BC_RGB_CURVE_MODE_S_CURVE: {
      let p = clamp(_bc_rgb_curve_read_params_{{ pass_id }}(o), 1.0e-6, 1.0 - 1.0e-6);
      let m = max(_bc_rgb_curve_read_params_{{ pass_id }}(o + 1u), 0.0);
      let d0 = max(1.0 - clamp(_bc_rgb_curve_read_params_{{ pass_id }}(o + 2u), 0.0, 1.0), 0.0);
      let d1 = max(1.0 - clamp(_bc_rgb_curve_read_params_{{ pass_id }}(o + 3u), 0.0, 1.0), 0.0);
      if (comp <= 0.0) {
        return d0 * comp;
      }
      if (comp >= 1.0) {
        return 1.0 + d1 * (comp - 1.0);
      }
      var x0 = 0.0;
      var y0 = 0.0;
      var x1 = p;
      var y1 = p;
      var s0 = d0;
      var s1 = m;
      if (comp > p) {
        x0 = p;
        y0 = p;
        x1 = 1.0;
        y1 = 1.0;
        s0 = m;
        s1 = d1;
      }
      let dx = x1 - x0;
      if (dx <= 1.0e-12) {
        return y0;
      }
      let u = (comp - x0) / dx;
      let u2 = u * u;
      let u3 = u2 * u;
      let h00 = 2.0 * u3 - 3.0 * u2 + 1.0;
      let h10 = u3 - 2.0 * u2 + u;
      let h01 = -2.0 * u3 + 3.0 * u2;
      let h11 = u3 - u2;
      return h00 * y0 + h10 * dx * s0 + h01 * y1 + h11 * dx * s1;
    }
    case _BC_RGB_CURVE_MODE_PIVOTED_SIGMOID: {
      let eps = 1.0e-6;
      let p = clamp(_bc_rgb_curve_read_params_{{ pass_id }}(o), eps, 1.0 - eps);
      let k = _bc_rgb_curve_read_params_{{ pass_id }}(o + 1u);
      if (abs(k) < eps) {
        return comp;
      }
      let q = abs(k);
      let dl = tanh(q * p);
      let dh = tanh(q * (1.0 - p));
      if (abs(dl) < eps || abs(dh) < eps) {
        return comp;
      }
      let sl = p / dl;
      let sh = (1.0 - p) / dh;
      let c0 = cosh(q * (0.0 - p));
      let c1 = cosh(q * (1.0 - p));
      let d0 = q * (1.0 / (c0 * c0)) * sl;
      let d1 = q * (1.0 / (c1 * c1)) * sh;
      if (k >= 0.0) {
        if (comp <= 0.0) {
          return d0 * comp;
        }
        if (comp >= 1.0) {
          return 1.0 + d1 * (comp - 1.0);
        }
        let t = tanh(q * (comp - p));
        if (comp <= p) {
          return p + t * sl;
        }
        return p + t * sh;
      }
      if (comp <= 0.0) {
        if (abs(d0) >= eps) {
          return comp / d0;
        }
        return 0.0;
      }
      if (comp >= 1.0) {
        if (abs(d1) >= eps) {
          return 1.0 + (comp - 1.0) / d1;
        }
        return 1.0;
      }
      var s = sh;
      if (comp <= p) {
        s = sl;
      }
      let t = clamp((comp - p) / s, -1.0 + eps, 1.0 - eps);
      return p + atanh(t) / q;
    }
    default: {
      return comp;
    }
  }
}

fn _bc_rgb_curve_evaluate_inverse_{{ pass_id }}(comp: f32, uniforms: _BcRgbCurveUniforms) -> f32 {
  let o = uniforms.offset;
  switch (uniforms.mode) {
    case _BC_RGB_CURVE_MODE_SAMPLED: {
      // The samples already describe the inverse curve.
      return _bc_rgb_curve_evaluate_sampled_{{ pass_id }}(comp, uniforms);
    }
    case _BC_RGB_CURVE_MODE_PARAMETRIC_1: {
      return pow(comp, 1.0 / _bc_rgb_curve_read_params_{{ pass_id }}(o));
    }
    case _BC_RGB_CURVE_MODE_PARAMETRIC_2: {
      let g = _bc_rgb_curve_read_params_{{ pass_id }}(o);
      let a = _bc_rgb_curve_read_params_{{ pass_id }}(o + 1u);
      let b = _bc_rgb_curve_read_params_{{ pass_id }}(o + 2u);
      if (comp > 0.0) {
        return (pow(comp, 1.0 / g) - b) / a;
      }
      return 0.0;
    }
    case _BC_RGB_CURVE_MODE_PARAMETRIC_3: {
      let g = _bc_rgb_curve_read_params_{{ pass_id }}(o);
      let a = _bc_rgb_curve_read_params_{{ pass_id }}(o + 1u);
      let b = _bc_rgb_curve_read_params_{{ pass_id }}(o + 2u);
      let c = _bc_rgb_curve_read_params_{{ pass_id }}(o + 3u);
      if (comp > c) {
        return (pow(comp - c, 1.0 / g) - b) / a;
      }
      return -b / a;
    }
    case _BC_RGB_CURVE_MODE_PARAMETRIC_4: {
      let g = _bc_rgb_curve_read_params_{{ pass_id }}(o);
      let a = _bc_rgb_curve_read_params_{{ pass_id }}(o + 1u);
      let b = _bc_rgb_curve_read_params_{{ pass_id }}(o + 2u);
      let c = _bc_rgb_curve_read_params_{{ pass_id }}(o + 3u);
      let d = _bc_rgb_curve_read_params_{{ pass_id }}(o + 4u);
      if (comp >= c * d) {
        return (pow(comp, 1.0 / g) - b) / a;
      }
      return comp / c;
    }
    case _BC_RGB_CURVE_MODE_PARAMETRIC_5: {
      let g = _bc_rgb_curve_read_params_{{ pass_id }}(o);
      let a = _bc_rgb_curve_read_params_{{ pass_id }}(o + 1u);
      let b = _bc_rgb_curve_read_params_{{ pass_id }}(o + 2u);
      let c = _bc_rgb_curve_read_params_{{ pass_id }}(o + 3u);
      let d = _bc_rgb_curve_read_params_{{ pass_id }}(o + 4u);
      let e = _bc_rgb_curve_read_params_{{ pass_id }}(o + 5u);
      let f = _bc_rgb_curve_read_params_{{ pass_id }}(o + 6u);
      let x = (pow(comp - e, 1.0 / g) - b) / a;
      if (x >= d) {
        return x;
      }
      return (comp - f) / c;
    }
    case _BC_RGB_CURVE_MODE_S_CURVE, _BC_RGB_CURVE_MODE_PIVOTED_SIGMOID: {
      return -1.0;
    }
    default: {
      return comp;
    }
  }
}

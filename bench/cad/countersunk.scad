// A plate with a countersunk hole: a bore of 64 vertical facets under a cone of 45 degrees.
difference() {
    cube([30, 20, 4]);
    translate([15, 10, -1]) {
        cylinder(r = 2.2, h = 10, $fn = 32);
        translate([0, 0, 2.6]) cylinder(r1 = 2.2, r2 = 4.6, h = 2.41, $fn = 32);
    }
}

// A standing pipe with a flange bolted by four holes.
difference() {
    union() {
        cylinder(r = 12, h = 40, $fn = 96);
        cylinder(r = 22, h = 4, $fn = 96);
    }
    translate([0, 0, -1]) cylinder(r = 9, h = 42, $fn = 96);
    for (a = [0 : 90 : 270])
        rotate([0, 0, a]) translate([17, 0, -1]) cylinder(r = 2, h = 6, $fn = 24);
}

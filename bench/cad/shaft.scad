// A stepped shaft lying along x, with a keyway in its thin end.
rotate([0, 90, 0]) difference() {
    union() {
        cylinder(r = 6, h = 60, $fn = 72);
        translate([0, 0, 20]) cylinder(r = 9, h = 10, $fn = 72);
    }
    translate([-2, 3.5, 36]) cube([4, 4, 18]);
}

// An L bracket: a plate with two screw holes and a larger one, a wall with a hole across it.
difference() {
    union() {
        cube([60, 40, 6]);
        cube([6, 40, 45]);
    }
    translate([38, 20, -1]) cylinder(r = 6, h = 8, $fn = 64);
    translate([20, 9, -1]) cylinder(r = 2.5, h = 8, $fn = 32);
    translate([20, 31, -1]) cylinder(r = 2.5, h = 8, $fn = 32);
    translate([-1, 20, 28]) rotate([0, 90, 0]) cylinder(r = 7, h = 8, $fn = 64);
}

// A block with a V notch across its top, a square notch in one side and a step at one end.
difference() {
    cube([40, 20, 12]);
    translate([20, -1, 12]) rotate([-90, 0, 0]) linear_extrude(height = 22) polygon([[-4, -0.01], [4, -0.01], [0, 5]]);
    translate([8, -1, -1]) cube([6, 6, 14]);
    translate([34, -1, 8]) cube([7, 22, 5]);
}
